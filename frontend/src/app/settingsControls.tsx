// The editors of the settings page: switches, the memory stick, the window size and the
// launcher's update control.
import { useRef, useState, type KeyboardEvent, type PointerEvent } from 'react';
import { downloadPercent, type Updater } from './useUpdater';
import { MEMORY_GB_MAX, MEMORY_GB_MIN, WINDOW_EDGE_MAX, WINDOW_EDGE_MIN, type WindowSize } from '../instance/settings';
import { IconSet } from '../ui';

export function Segmented<T extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: T;
  options: readonly (readonly [T, string])[];
  onChange: (value: T) => void;
}) {
  return (
    <div className="seg" role="group" aria-label={label}>
      {options.map(([option, text]) => (
        <button
          key={option}
          type="button"
          className={option === value ? 'on' : undefined}
          aria-pressed={option === value}
          onClick={() => onChange(option)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}

const clampMemory = (value: number) => Math.min(MEMORY_GB_MAX, Math.max(MEMORY_GB_MIN, value));
const MEMORY_CELLS = Array.from({ length: MEMORY_GB_MAX - MEMORY_GB_MIN + 1 }, (_, index) => MEMORY_GB_MIN + index);

/** The value under the pointer: the row's share left of it over the range, halves upwards. */
export function memoryAt(pointerX: number, left: number, width: number): number {
  if (width <= 0) return MEMORY_GB_MIN;
  return clampMemory(MEMORY_GB_MIN + Math.floor(((pointerX - left) / width) * (MEMORY_GB_MAX - MEMORY_GB_MIN) + 0.5));
}

/** The row as the values lie on it: from the first cell's centre to the last one's, so that the
 *  row's padding and the gaps between cells never shift a click onto the neighbouring value. */
function cellCentres(row: HTMLElement | null): { left: number; width: number } | null {
  const first = row?.firstElementChild?.getBoundingClientRect();
  const last = row?.lastElementChild?.getBoundingClientRect();
  if (!first || !last) return null;
  const left = first.left + first.width / 2;
  return { left, width: last.left + last.width / 2 - left };
}

const MEMORY_KEYS: Record<string, (value: number) => number> = {
  ArrowLeft: (value) => value - 1,
  ArrowDown: (value) => value - 1,
  ArrowRight: (value) => value + 1,
  ArrowUp: (value) => value + 1,
  Home: () => MEMORY_GB_MIN,
  End: () => MEMORY_GB_MAX,
};

export function MemoryStick({ value, onChange }: { value: number; onChange: (value: number) => void }) {
  const stick = useRef<HTMLDivElement>(null);
  const setFromPointer = (event: PointerEvent) => {
    const span = cellCentres(stick.current);
    if (span) onChange(memoryAt(event.clientX, span.left, span.width));
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const step = MEMORY_KEYS[event.key];
    if (!step) return;
    event.preventDefault();
    onChange(clampMemory(step(value)));
  };
  return (
    <div className="ram">
      <div
        ref={stick}
        className="ram-stick"
        role="slider"
        tabIndex={0}
        aria-valuemin={MEMORY_GB_MIN}
        aria-valuemax={MEMORY_GB_MAX}
        aria-valuenow={value}
        aria-label="Memory allocation in gigabytes"
        onKeyDown={onKeyDown}
        onPointerDown={(event) => {
          event.currentTarget.setPointerCapture?.(event.pointerId);
          setFromPointer(event);
        }}
        onPointerMove={(event) => {
          if (event.buttons & 1) setFromPointer(event);
        }}
      >
        {MEMORY_CELLS.map((cell) => (
          <span key={cell} className={cell <= value ? 'ram-cell on' : 'ram-cell'} />
        ))}
      </div>
      <span className="ram-val tnum">
        {value} <small>GB</small>
      </span>
    </div>
  );
}

const DEFAULT_CUSTOM_SIZE: WindowSize = { width: 1280, height: 720 };

/** The stored edge for a typed text, or null when the text is no positive number. */
export function committedEdge(text: string): number | null {
  const number = Number(text.trim());
  if (text.trim() === '' || !Number.isFinite(number) || number <= 0) return null;
  return Math.min(WINDOW_EDGE_MAX, Math.max(WINDOW_EDGE_MIN, Math.round(number)));
}

function EdgeField({
  label,
  value,
  onCommit,
}: {
  label: string;
  value: number;
  onCommit: (value: number) => void;
}) {
  const [text, setText] = useState(String(value));
  // The field takes over the stored value whenever it changes.
  const [shown, setShown] = useState(value);
  if (shown !== value) {
    setShown(value);
    setText(String(value));
  }
  return (
    <input
      className="field set-window-num tnum"
      type="number"
      min={WINDOW_EDGE_MIN}
      max={WINDOW_EDGE_MAX}
      aria-label={label}
      value={text}
      onChange={(event) => setText(event.currentTarget.value)}
      onBlur={() => {
        const edge = committedEdge(text);
        // A rejected text stores the previous value again, and the field shows it.
        onCommit(edge ?? value);
        setText(String(edge ?? value));
      }}
    />
  );
}

export function WindowSizeEditor({ value, onChange }: { value: WindowSize | null; onChange: (value: WindowSize | null) => void }) {
  return (
    <div className="set-window">
      <Segmented
        label="Window size"
        value={value ? 'custom' : 'default'}
        options={[
          ['default', 'Default'],
          ['custom', 'Custom'],
        ]}
        onChange={(choice) => onChange(choice === 'default' ? null : (value ?? DEFAULT_CUSTOM_SIZE))}
      />
      {value && (
        <div className="set-window-dims">
          <EdgeField label="Window width in pixels" value={value.width} onCommit={(width) => onChange({ ...value, width })} />
          <span className="set-window-x">×</span>
          <EdgeField label="Window height in pixels" value={value.height} onCommit={(height) => onChange({ ...value, height })} />
        </div>
      )}
    </div>
  );
}

function UpdateStateControl({ updater }: { updater: Updater }) {
  const { state } = updater;
  switch (state.kind) {
    case 'available':
      return (
        <button type="button" className="btn btn-primary" onClick={updater.install}>
          <IconSet.download size={14} /> Update to v{state.pending.version}
        </button>
      );
    case 'installing': {
      const percent = downloadPercent(state.progress);
      const text =
        state.progress.phase === 'installing' ? 'Installing…' : percent !== null ? `Downloading… ${percent}%` : 'Downloading…';
      return (
        <span className="set-update-status">
          <IconSet.spinner size={14} className="spin" /> {text}
        </span>
      );
    }
    case 'ready':
      return (
        <button type="button" className="btn btn-primary" onClick={updater.restart}>
          <IconSet.refresh size={14} /> Restart to update
        </button>
      );
    case 'checking':
      return (
        <span className="set-update-status">
          <IconSet.spinner size={14} className="spin" /> Checking…
        </span>
      );
    case 'uptodate':
      return (
        <span className="set-update-status ok">
          <IconSet.check size={14} /> Up to date
        </span>
      );
    case 'error':
      return (
        <button type="button" className="btn" title={state.message} onClick={updater.check}>
          <IconSet.refresh size={14} /> Check again
        </button>
      );
    default:
      return (
        <button type="button" className="btn" onClick={updater.check}>
          <IconSet.refresh size={14} /> Check for updates
        </button>
      );
  }
}

export function UpdaterControl({ updater }: { updater: Updater }) {
  return (
    <div className="set-update">
      <span className="set-update-ver tnum">{updater.version ? `v${updater.version}` : 'Tarnel Launcher'}</span>
      {updater.supported && <UpdateStateControl updater={updater} />}
    </div>
  );
}
