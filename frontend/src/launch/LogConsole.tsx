// The game's output in a scrolling console, each line coloured by its class; it follows the end
// only while the reader is at the end, and a reader scrolled up keeps the line they read in place
// while new lines push old ones out at the top. A line's element is made once: a frame's work is
// the lines that came and went, whatever the number shown.
import { memo, useCallback, useEffect, useLayoutEffect, useRef } from 'react';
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

/** The line a reader scrolled up to (its number in the game's output) and its distance from the top of the view. */
type Anchor = { line: number; offset: number };

const LogLine = memo(function LogLine({ line }: { line: string }) {
  return <div className={`log-line is-${classifyLogLine(line)}`}>{line}</div>;
});

/** The first row that reaches below `top`, by halving (rows lie in order from top to bottom). */
function firstRowBelow(rows: HTMLCollection, top: number): number {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const row = rows[middle] as HTMLElement;
    if (row.offsetTop + row.offsetHeight > top) high = middle;
    else low = middle + 1;
  }
  return low;
}

export function LogConsole({ lines, live, copied, onCopy, firstLine = 0, dropped = 0 }: LogConsoleProps) {
  const body = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const anchor = useRef<Anchor | null>(null);
  const first = useRef(firstLine);

  // At the end while following; else the anchored line back where the reader saw it (at the top
  // once it has been dropped).
  const settle = useCallback(() => {
    const element = body.current;
    if (!element) return;
    if (following.current) {
      element.scrollTop = element.scrollHeight;
      return;
    }
    const rows = content.current?.children;
    const held = anchor.current;
    if (!rows || !held) return;
    const row = rows[held.line - first.current] as HTMLElement | undefined;
    if (row) element.scrollTop = row.offsetTop - held.offset;
    else if (held.line < first.current) element.scrollTop = 0;
  }, []);

  useLayoutEffect(() => {
    first.current = firstLine;
    settle();
  }, [lines, firstLine, settle]);

  // Lines out of view are first laid out at an estimated height, so the end moves once they are
  // measured (a console opened on a finished game would otherwise stay near the top).
  const hasLines = lines.length > 0;
  useEffect(() => {
    const element = content.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(settle);
    observer.observe(element);
    return () => observer.disconnect();
  }, [hasLines, settle]);

  const onScroll = () => {
    const element = body.current;
    if (!element) return;
    following.current = element.scrollHeight - element.scrollTop - element.clientHeight < AT_END_SLACK_PX;
    const rows = content.current?.children;
    anchor.current = null;
    if (following.current || !rows) return;
    const index = firstRowBelow(rows, element.scrollTop);
    const row = rows[index] as HTMLElement | undefined;
    if (row) anchor.current = { line: first.current + index, offset: row.offsetTop - element.scrollTop };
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
              <LogLine key={firstLine + index} line={line} />
            ))}
          </div>
        )}
      </div>
    </section>
  );
}
