// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { EventHandler } from '../shell/bridge';
import { flushPromises } from '../test/fakeShell';
import { joinTailAndEarlyLines, useGameLog, type GameLogAdapters, type LaunchLogDroppedEvent, type LaunchLogEvent } from './useGameLog';

describe('useGameLog', () => {
  it('counts the lines the back end dropped for its game beside the lines it shows', async () => {
    const lines = new Set<EventHandler<LaunchLogEvent>>();
    const drops = new Set<EventHandler<LaunchLogDroppedEvent>>();
    const frames: (() => void)[] = [];
    const adapters: GameLogAdapters = {
      logTail: async () => ['tail'],
      listen: async (_event, handler) => (lines.add(handler), () => lines.delete(handler)),
      listenDropped: async (handler) => (drops.add(handler), () => drops.delete(handler)),
      requestFrame: (callback) => frames.push(callback),
      cancelFrame: () => {},
    };
    const { result, unmount } = renderHook(() => useGameLog(4, adapters));
    await act(flushPromises);
    const line = (id: number, text: string) => lines.forEach((h) => h({ event: 'launch-log', payload: { id, stream: 'stdout', line: text } }));
    const dropped = (id: number, count: number) => drops.forEach((h) => h({ event: 'launch-log-dropped', payload: { id, dropped: count } }));
    line(4, 'before');
    dropped(4, 1000);
    dropped(9, 5); // another game's
    line(4, 'after');
    dropped(4, 24);
    act(() => frames.splice(0).forEach((frame) => frame()));
    expect(result.current.lines).toEqual(['tail', 'before', 'after']);
    expect(result.current.dropped).toBe(1024);
    unmount();
    expect(lines.size + drops.size).toBe(0);
  });

  it('shows every line the game printed while its tail was on the way, each once', async () => {
    const lines = new Set<EventHandler<LaunchLogEvent>>();
    const line = (text: string) => lines.forEach((h) => h({ event: 'launch-log', payload: { id: 4, stream: 'stdout', line: text } }));
    const frames: (() => void)[] = [];
    const adapters: GameLogAdapters = {
      // The back end sends the events of the tail's last lines, and of lines after it, before its answer.
      logTail: async () => {
        ['2', '3', '4'].forEach(line);
        return ['1', '2', '3'];
      },
      listen: async (_event, handler) => (lines.add(handler), () => lines.delete(handler)),
      requestFrame: (callback) => frames.push(callback),
      cancelFrame: () => {},
    };
    const { result } = renderHook(() => useGameLog(4, adapters));
    await act(flushPromises);
    line('5');
    act(() => frames.splice(0).forEach((frame) => frame()));
    expect(result.current.lines).toEqual(['1', '2', '3', '4', '5']);
  });

  it.each([
    { tail: [], early: ['a'], joined: ['a'] },
    { tail: ['a', 'b'], early: [], joined: ['a', 'b'] },
    { tail: ['a', 'b', 'c'], early: ['c', 'd'], joined: ['a', 'b', 'c', 'd'] },
    { tail: ['b', 'c'], early: ['a', 'b', 'c', 'd'], joined: ['a', 'b', 'c', 'd'] },
    { tail: ['a', 'b'], early: ['c'], joined: ['a', 'b', 'c'] },
    { tail: ['x', 'x', 'x'], early: ['x', 'y'], joined: ['x', 'x', 'x', 'y'] },
  ])('joins the tail $tail and the lines that came before it $early', ({ tail, early, joined }) => {
    expect(joinTailAndEarlyLines(tail, early)).toEqual(joined);
  });
});
