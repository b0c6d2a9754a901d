// The game's output in a scrolling console, each line coloured by its class; it follows the end
// only while the reader is at the end.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { classifyLogLine } from '../launch/gameLog';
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

export function LogConsole({ lines, live, copied, onCopy, firstLine = 0, dropped = 0 }: LogConsoleProps) {
  const body = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const classes = useMemo(() => lines.map(classifyLogLine), [lines]);

  const followEnd = useCallback(() => {
    const element = body.current;
    if (element && following.current) element.scrollTop = element.scrollHeight;
  }, []);

  useLayoutEffect(followEnd, [lines, followEnd]);

  // Lines out of view are first laid out at an estimated height, so the end moves once they are
  // measured (a console opened on a finished game would otherwise stay near the top).
  const hasLines = lines.length > 0;
  useEffect(() => {
    const element = content.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(followEnd);
    observer.observe(element);
    return () => observer.disconnect();
  }, [hasLines, followEnd]);

  const onScroll = () => {
    const element = body.current;
    if (element) following.current = element.scrollHeight - element.scrollTop - element.clientHeight < AT_END_SLACK_PX;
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
          <div ref={content} className="log-lines">
            {lines.map((line, index) => (
              <div key={firstLine + index} className={`log-line is-${classes[index]}`}>
                {line}
              </div>
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
