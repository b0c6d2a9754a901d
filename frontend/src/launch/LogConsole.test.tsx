// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LogConsole } from './LogConsole';

// jsdom has no layout and no ResizeObserver: the test sets the body's heights and fires the
// observer itself, as the browser does once lines laid out at their estimated height are measured.
let resized: (() => void)[] = [];

beforeEach(() => {
  resized = [];
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(private readonly callback: () => void) {}
      observe() {
        resized.push(this.callback);
      }
      disconnect() {
        resized = resized.filter((callback) => callback !== this.callback);
      }
    },
  );
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function logBody(container: HTMLElement, scrollHeight: number) {
  const body = container.querySelector<HTMLDivElement>('.log-body')!;
  Object.defineProperty(body, 'scrollHeight', { configurable: true, value: scrollHeight });
  Object.defineProperty(body, 'clientHeight', { configurable: true, value: 280 });
  return body;
}

const props = { live: false, copied: false, onCopy: () => {} };

describe('LogConsole following the end', () => {
  it('opened on a finished game, it goes to the end once the lines are measured', () => {
    const { container } = render(<LogConsole {...props} lines={['a very long report line', 'tick 1']} />);
    const body = logBody(container, 900);
    expect(body.scrollTop).toBe(0);
    act(() => resized.forEach((callback) => callback()));
    expect(body.scrollTop).toBe(900);
  });

  it('stays where the reader scrolled up to, also when the lines are measured again', () => {
    const { container } = render(<LogConsole {...props} lines={['one', 'two']} />);
    const body = logBody(container, 900);
    body.scrollTop = 100;
    fireEvent.scroll(body);
    logBody(container, 1200);
    act(() => resized.forEach((callback) => callback()));
    expect(body.scrollTop).toBe(100);
  });

  it('stops observing when it goes away', () => {
    const { unmount } = render(<LogConsole {...props} lines={['one']} />);
    expect(resized).toHaveLength(1);
    unmount();
    expect(resized).toHaveLength(0);
  });
});

describe('LogConsole under a stream of lines', () => {
  const ROW_PX = 17;
  // Rows laid out one under the other, ROW_PX each (jsdom lays out nothing).
  const layRowsOut = (rowPx = ROW_PX) => {
    vi.spyOn(HTMLElement.prototype, 'offsetTop', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('log-line') ? [...this.parentElement!.children].indexOf(this) * rowPx : 0;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('log-line') ? rowPx : 0;
    });
  };
  const numbered = (from: number, count: number) => Array.from({ length: count }, (_, i) => `[12:00:00] [Server thread/INFO]: line ${from + i}`);

  it('a reader scrolled up keeps the line they read in place while old lines are dropped at the top', () => {
    layRowsOut();
    const { container, rerender } = render(<LogConsole {...props} lines={numbered(0, 100)} firstLine={0} />);
    const body = logBody(container, 100 * ROW_PX);
    body.scrollTop = 50 * ROW_PX + 5; // line 50, 5 pixels of it above the view
    fireEvent.scroll(body);
    rerender(<LogConsole {...props} lines={numbered(20, 100)} firstLine={20} />);
    expect(body.scrollTop).toBe(30 * ROW_PX + 5);
    // once the reader's line is gone too, the view stays at the top
    rerender(<LogConsole {...props} lines={numbered(60, 100)} firstLine={60} />);
    expect(body.scrollTop).toBe(0);
  });

  // The lines that have elements, by their text, and the room kept above and below them.
  const drawn = (container: HTMLElement) => {
    const list = container.querySelector<HTMLDivElement>('.log-lines')!;
    const texts = [...list.querySelectorAll('.log-line')].map((line) => line.textContent!);
    return { texts, above: parseFloat(list.style.paddingTop) || 0, below: parseFloat(list.style.paddingBottom) || 0 };
  };
  const numbers = (texts: string[]) => texts.map((text) => Number(text.split(' line ')[1]));
  const consecutive = (values: number[]) => values.every((value, i) => i === 0 || value === values[i - 1]! + 1);

  it('draws only the lines in view and near it, each once, in order, with room for the others', () => {
    layRowsOut();
    const { container, rerender } = render(<LogConsole {...props} lines={numbered(0, 600)} firstLine={0} />);
    const body = logBody(container, 600 * ROW_PX);
    act(() => resized.forEach((callback) => callback()));
    const atEnd = drawn(container);
    // following the end: the last lines, no more than fill the view and a margin around it
    expect(numbers(atEnd.texts).at(-1)).toBe(599);
    expect(atEnd.texts.length).toBeLessThan(60);
    expect(consecutive(numbers(atEnd.texts))).toBe(true);
    expect(atEnd.above + atEnd.texts.length * ROW_PX + atEnd.below).toBe(600 * ROW_PX);

    // a flood of new lines: still the last ones, each once
    rerender(<LogConsole {...props} lines={numbered(170, 600)} firstLine={170} />);
    rerender(<LogConsole {...props} lines={numbered(340, 600)} firstLine={340} />);
    const flooded = numbers(drawn(container).texts);
    expect(flooded.at(-1)).toBe(939);
    expect(new Set(flooded).size).toBe(flooded.length);
    expect(consecutive(flooded)).toBe(true);

    // scrolled to the top: the first lines
    body.scrollTop = 0;
    fireEvent.scroll(body);
    const top = drawn(container);
    expect(numbers(top.texts)[0]).toBe(340);
    expect(top.above).toBe(0);
    expect(consecutive(numbers(top.texts))).toBe(true);
    expect(top.texts.length).toBeLessThan(60);
  });

  it('following a flood of lines that wrap, it draws once for each batch', () => {
    layRowsOut(2 * ROW_PX);
    let renders = 0;
    const counted = (from: number) => (
      <Profiler id="log" onRender={() => renders++}>
        <LogConsole {...props} lines={numbered(from, 600)} firstLine={from} />
      </Profiler>
    );
    const { container, rerender } = render(counted(0));
    logBody(container, 600 * 2 * ROW_PX);
    act(() => resized.forEach((callback) => callback()));
    for (const from of [200, 400, 600]) {
      renders = 0;
      rerender(counted(from));
      expect(renders).toBe(1);
      expect(numbers(drawn(container).texts).at(-1)).toBe(from + 599);
    }
  });
});
