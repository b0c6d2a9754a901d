// A started game: whether it runs, its live output, Stop, Copy logs and, after a crash, Try again.
import { memo, useEffect, useRef, useState } from 'react';
import type { LaunchHandle } from './adapters';
import { exitText } from './gameLog';
import { IconSet, mergeClassNames, PixelLogo, PulseBeam } from '../ui';
import { FlowFrame } from '../ui/FlowFrame';
import { LogConsole } from './LogConsole';
import { pageGameLogAdapters, useGameExit, useGameLog } from './useGameLog';
import './launch.css';

export type PlayingScreenProps = {
  serverName?: string | null;
  autoJoins: boolean;
  handle: LaunchHandle;
  onBack: () => void;
  onRelaunch: () => void;
};

const COPIED_MS = 1600;

type GameState = 'running' | 'ended' | 'crashed';

function texts(state: GameState, code: number | null, stopAsked: boolean, serverName: string | null, autoJoins: boolean) {
  if (state === 'crashed') {
    return {
      eyebrow: 'Crashed',
      title: serverName ?? 'Minecraft crashed',
      chip: `Exited · code ${code}`,
      status: `${exitText(code!)} The log below shows what happened. Copy it when reporting the problem.`,
    };
  }
  if (state === 'ended') {
    return {
      eyebrow: 'Session ended',
      title: serverName ?? (stopAsked ? 'Game stopped' : 'Minecraft closed'),
      chip: 'Not running',
      status: "You can launch again whenever you're ready.",
    };
  }
  return {
    eyebrow: 'Now playing',
    title: serverName ?? 'The game is running',
    chip: 'Running',
    status:
      autoJoins && serverName
        ? `Minecraft is running in its own window and connects you to ${serverName} automatically.`
        : 'Minecraft is running in its own window. You can leave the launcher open.',
  };
}

/** The emblem and what the game is doing: drawn again only when that changes, not for each batch of the game's lines. */
const SessionHeading = memo(function SessionHeading({ state, eyebrow, title, chip, status }: { state: GameState } & ReturnType<typeof texts>) {
  const crashed = state === 'crashed';
  return (
    <>
      <div className={mergeClassNames('launch-tarnel', crashed && 'is-error')}>
        {state === 'running' && <PulseBeam />}
        <PixelLogo size={56} />
      </div>
      <p className="launch-eyebrow">{eyebrow}</p>
      <h1 className="launch-title">{title}</h1>
      <span
        className={mergeClassNames('session-chip', crashed && 'is-error', state === 'ended' && 'is-idle')}
        data-testid="session-chip"
      >
        <i aria-hidden="true" />
        {chip}
      </span>
      <p className="launch-line" role="status">
        {status}
      </p>
    </>
  );
});

export function PlayingScreen({ serverName, autoJoins, handle, onBack, onRelaunch }: PlayingScreenProps) {
  const log = useGameLog(handle.id);
  const code = useGameExit(handle);
  const [stopAsked, setStopAsked] = useState(false);
  const [consoleOpen, setConsoleOpen] = useState(false);
  const [crashSeen, setCrashSeen] = useState(false);
  const [copied, setCopied] = useState(false);

  const ended = code !== null;
  const crashed = ended && !stopAsked && code !== 0;
  const state: GameState = crashed ? 'crashed' : ended ? 'ended' : 'running';
  const text = texts(state, code, stopAsked, serverName ?? null, autoJoins);

  // A crash opens the console once, whatever the player chose before; they may close it again.
  if (crashed && !crashSeen) {
    setCrashSeen(true);
    setConsoleOpen(true);
  }

  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (copiedTimer.current) clearTimeout(copiedTimer.current);
    };
  }, []);

  const stop = () => {
    setStopAsked(true);
    handle.kill().catch(() => undefined);
  };

  const copyLogs = async () => {
    const tail = await pageGameLogAdapters.logTail(handle.id).catch((): string[] => []);
    const text = (tail.length > 0 ? tail : log.lines).join('\n');
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    if (!alive.current) return;
    setCopied(true);
    if (copiedTimer.current) clearTimeout(copiedTimer.current);
    copiedTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };

  return (
    <FlowFrame className="launch-flow">
      <div className={mergeClassNames('flow-center', consoleOpen && 'is-wide')}>
        <div className="launch-column">
          <SessionHeading state={state} {...text} />
          {consoleOpen && <LogConsole lines={log.lines} firstLine={log.firstLine} dropped={log.dropped} live={!ended} copied={copied} onCopy={() => void copyLogs()} />}
          <div className="launch-actions">
            {crashed && (
              <button type="button" className="btn btn-primary" onClick={onRelaunch}>
                <IconSet.refresh size={14} /> Try again
              </button>
            )}
            {!ended && (
              <button type="button" className="btn" onClick={stop} disabled={stopAsked}>
                <IconSet.stop size={14} />
                {stopAsked ? 'Stopping…' : 'Stop game'}
              </button>
            )}
            <button type="button" className="btn" onClick={() => setConsoleOpen(!consoleOpen)} aria-expanded={consoleOpen}>
              <IconSet.terminal size={14} />
              {consoleOpen ? 'Hide logs' : 'View logs'}
            </button>
            <button type="button" className="btn btn-ghost" onClick={onBack}>
              Back to library
            </button>
          </div>
        </div>
      </div>
    </FlowFrame>
  );
}
