// The game's output in a scrolling console, each line coloured by its class; it follows the end
// only while the reader is at the end, and a reader scrolled up keeps the line they read in place
// while new lines push old ones out at the top. Only the lines in view (and a few beyond) have
// elements: the others are room of their measured (or, until seen, estimated) height, so a
// frame's work is bounded by the console's height, whatever the number of lines kept or taken.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { classifyLogLine } from './gameLog';
import { IconSet } from '../ui';
import './launch.css';

export type LogConsoleProps = {
  lines: readonly string[];
  live: boolean;
  copied: boolean;
  onCopy: () => void;
  /** The number of the first line in the game's output: keys that stay with their line. */
  firstLine?: number;
  /** Lines the back end dropped while the page was behind. */
  dropped?: number;
};

/** Less than this far from the bottom counts as reading the end. */
const AT_END_SLACK_PX = 24;
/** Before any line is laid out, a line counts as one row of text. */
const ROW_PX = 17;
/** Lines this far above and below the view have elements too, so a scroll shows no gap. */
const OVERSCAN_PX = 240;

/** The line a reader scrolled up to (its number in the game's output) and its distance from the top of the view. */
type Anchor = { line: number; offset: number };
/** The body's scroll position and size as last laid out (a height of 0: not laid out yet), and whether it follows the end. */
type View = { top: number; height: number; width: number; following: boolean };

const LogLine = memo(function LogLine({ line }: { line: string }) {
  return <div className={`log-line is-${classifyLogLine(line)}`}>{line}</div>;
});

/** The heights of the lines drawn so far, by line number; a line not drawn counts as their mean. */
class LineHeights {
  private readonly heights = new Map<number, number>();
  private sum = 0;

  /** The height counted for a line not laid out yet. */
  estimate(): number {
    return this.heights.size > 0 ? this.sum / this.heights.size : ROW_PX;
  }

  /**
   * Where each of `count` lines from `first` on starts, and where the last ends (`count + 1`
   * offsets), lines not laid out counted at `unseen` each.
   */
  tops(count: number, first: number, unseen: number): Float64Array {
    if (this.heights.size > 2 * count + 64) {
      for (const [line, height] of this.heights) if (line < first) this.forget(line, height);
    }
    const tops = new Float64Array(count + 1);
    for (let i = 0; i < count; i++) tops[i + 1] = tops[i]! + (this.heights.get(first + i) ?? unseen);
    return tops;
  }

  /** Whether `height` differs from the one counted for `line` (0, not laid out, counts as none). */
  measured(line: number, height: number): boolean {
    const counted = this.heights.get(line);
    if (height <= 0 || counted === height) return false;
    this.sum += height - (counted ?? 0);
    this.heights.set(line, height);
    return true;
  }

  clear(): void {
    this.heights.clear();
    this.sum = 0;
  }

  private forget(line: number, height: number): void {
    this.heights.delete(line);
    this.sum -= height;
  }
}

/** The first line that reaches below `y`, by halving; `tops.length - 1` when none does. */
function lineBelow(tops: Float64Array, y: number): number {
  let low = 0;
  let high = tops.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle + 1]! > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** The lines that get elements: those in view and `margin` beyond; all of them before the body is laid out. */
function shownRange(tops: Float64Array, view: View, margin = OVERSCAN_PX): { start: number; end: number } {
  const count = tops.length - 1;
  if (view.height <= 0) return { start: 0, end: count };
  const top = view.following ? Math.max(0, tops[count]! - view.height) : view.top;
  const start = lineBelow(tops, top - margin);
  return { start, end: Math.min(count, Math.max(start, lineBelow(tops, top + view.height + margin) + 1)) };
}

export function LogConsole({ lines, live, copied, onCopy, firstLine = 0, dropped = 0 }: LogConsoleProps) {
  const body = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const anchor = useRef<Anchor | null>(null);
  const [heights] = useState(() => new LineHeights());
  const [view, setView] = useState<View>({ top: 0, height: 0, width: 0, following: true });
  const unseen = heights.estimate();
  const tops = heights.tops(lines.length, firstLine, unseen);
  const { start, end } = shownRange(tops, view);
  // The offsets (as measured once drawn), first line and first line drawn of the last render, for the handlers.
  const laidOut = useRef<{ tops: Float64Array; first: number; start: number }>({ tops, first: firstLine, start });
  // The view of the last render: a body as it was draws nothing new.
  const drawnView = useRef(view);

  // At the end while following; else the anchored line back where the reader saw it (at the top
  // once it has been dropped).
  const settle = useCallback(() => {
    const element = body.current;
    if (!element) return;
    if (following.current) {
      element.scrollTop = element.scrollHeight;
      return;
    }
    const held = anchor.current;
    if (!held) return;
    const { tops: at, first } = laidOut.current;
    const index = held.line - first;
    if (index >= 0 && index < at.length - 1) element.scrollTop = (content.current?.offsetTop ?? 0) + at[index]! - held.offset;
    else if (held.line < first) element.scrollTop = 0;
  }, []);

  // The body as it is now: a change of its size or scroll position draws other lines, and so do
  // lines `remeasured` at another height than the one counted.
  const follow = useCallback((remeasured = false) => {
    const element = body.current;
    if (!element) return;
    // while following, the lines drawn are the last ones wherever the end is
    const next = {
      top: following.current ? 0 : element.scrollTop, height: element.clientHeight, width: element.clientWidth, following: following.current,
    };
    const shown = drawnView.current;
    const same = shown.top === next.top && shown.height === next.height && shown.width === next.width && shown.following === next.following;
    if (same && !remeasured) return;
    if (shown.width !== next.width) heights.clear();
    drawnView.current = next;
    setView(next);
  }, [heights]);

  // The lines drawn are measured. Their heights move neither the room above them nor the room
  // below, so the lines need drawing again only when, at their measured heights, they no longer
  // fill the view (new lines that wrap cover more than counted, and are drawn once a frame).
  useLayoutEffect(() => {
    drawnView.current = view;
    const rows = content.current?.children ?? [];
    let changed = false;
    for (let i = 0; i < rows.length; i++) changed = heights.measured(firstLine + start + i, (rows[i] as HTMLElement).offsetHeight) || changed;
    const measured = changed ? heights.tops(tops.length - 1, firstLine, unseen) : tops;
    laidOut.current = { tops: measured, first: firstLine, start };
    const needed = shownRange(measured, view, 0);
    const filled = needed.start >= start && needed.end <= end;
    if (filled) settle();
    follow(!filled);
  }, [tops, firstLine, start, end, unseen, view, heights, settle, follow]);

  // Lines first drawn at an estimated height move the end once they are measured (a console
  // opened on a finished game would otherwise stay near the top).
  const hasLines = lines.length > 0;
  useEffect(() => {
    const element = content.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      settle();
      follow();
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [hasLines, settle, follow]);

  const onScroll = () => {
    const element = body.current;
    if (!element) return;
    following.current = element.scrollHeight - element.scrollTop - element.clientHeight < AT_END_SLACK_PX;
    anchor.current = null;
    if (!following.current) {
      const { tops: at, first } = laidOut.current;
      const y = element.scrollTop - (content.current?.offsetTop ?? 0);
      const index = lineBelow(at, y);
      if (index < at.length - 1) anchor.current = { line: first + index, offset: at[index]! - y };
    }
    follow();
  };

  return (
    <section className="log-console" aria-label="Game log">
      <header className="log-head">
        <span className="log-title">
          Game log{live && <span className="log-live"> · live</span>}
          {dropped > 0 && <span className="log-dropped"> · {dropped.toLocaleString('en-US')} lines dropped (all are in the log file)</span>}
        </span>
        <button type="button" className="btn btn-ghost sm log-copy" onClick={onCopy}>
          {copied ? <IconSet.check size={13} /> : <IconSet.copy size={13} />}
          {copied ? 'Copied' : 'Copy logs'}
        </button>
      </header>
      <div ref={body} className="log-body tele" onScroll={onScroll} role="log" aria-live="off">
        {lines.length === 0 ? (
          <p className="log-empty">Waiting for game output…</p>
        ) : (
          <div
            ref={content}
            className="log-lines"
            style={{ paddingTop: tops[start], paddingBottom: tops[lines.length]! - tops[end]! }}
          >
            {lines.slice(start, end).map((line, index) => (
              <LogLine key={firstLine + start + index} line={line} />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
