// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { EventHandler } from '../shell/bridge';
import { flushPromises } from '../test/fakeShell';
import { useGameLog, type GameLogAdapters, type LaunchLogDroppedEvent, type LaunchLogEvent } from './useGameLog';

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

  // The back end answers the tail in order with the events: those that come before its answer
  // are of lines the tail holds (its last ones), those after it of lines it does not.
  it.each([
    { tail: ['a', 'x'], before: ['x'], after: ['x'], shown: ['a', 'x', 'x'] },
    { tail: ['', ''], before: ['', ''], after: [''], shown: ['', '', ''] },
    { tail: ['', ''], before: [''], after: ['', ''], shown: ['', '', '', ''] },
    { tail: ['x', 'x', 'x'], before: ['x', 'x'], after: ['x', 'y'], shown: ['x', 'x', 'x', 'x', 'y'] },
    { tail: ['', 'a', ''], before: ['', 'a', ''], after: ['', 'a', ''], shown: ['', 'a', '', '', 'a', ''] },
    { tail: ['a', 'b'], before: [], after: ['a', 'b'], shown: ['a', 'b', 'a', 'b'] },
    { tail: [], before: [], after: ['', ''], shown: ['', ''] },
    { tail: ['a'], before: ['a'], after: [], shown: ['a'] },
  ])('shows the tail $tail, then each line after it once ($after)', async ({ tail, before, after, shown }) => {
    const lines = new Set<EventHandler<LaunchLogEvent>>();
    const drops = new Set<EventHandler<LaunchLogDroppedEvent>>();
    const line = (text: string) => lines.forEach((h) => h({ event: 'launch-log', payload: { id: 4, stream: 'stdout', line: text } }));
    const frames: (() => void)[] = [];
    const adapters: GameLogAdapters = {
      logTail: async () => {
        before.forEach(line);
        // Lines the page never got before the answer are in the tail too: nothing to count.
        drops.forEach((h) => h({ event: 'launch-log-dropped', payload: { id: 4, dropped: 3 } }));
        return tail;
      },
      listen: async (_event, handler) => (lines.add(handler), () => lines.delete(handler)),
      listenDropped: async (handler) => (drops.add(handler), () => drops.delete(handler)),
      requestFrame: (callback) => frames.push(callback),
      cancelFrame: () => {},
    };
    const { result } = renderHook(() => useGameLog(4, adapters));
    await act(flushPromises);
    after.forEach(line);
    act(() => frames.splice(0).forEach((frame) => frame()));
    expect(result.current.lines).toEqual(shown);
    expect(result.current.dropped).toBe(0);
  });

  it('shows the lines that came before a tail that failed, with the lines dropped meanwhile', async () => {
    const lines = new Set<EventHandler<LaunchLogEvent>>();
    const drops = new Set<EventHandler<LaunchLogDroppedEvent>>();
    const line = (text: string) => lines.forEach((h) => h({ event: 'launch-log', payload: { id: 4, stream: 'stdout', line: text } }));
    const frames: (() => void)[] = [];
    const adapters: GameLogAdapters = {
      logTail: async () => {
        ['x', 'x', ''].forEach(line);
        drops.forEach((h) => h({ event: 'launch-log-dropped', payload: { id: 4, dropped: 2 } }));
        throw new Error('launch state poisoned');
      },
      listen: async (_event, handler) => (lines.add(handler), () => lines.delete(handler)),
      listenDropped: async (handler) => (drops.add(handler), () => drops.delete(handler)),
      requestFrame: (callback) => frames.push(callback),
      cancelFrame: () => {},
    };
    const { result } = renderHook(() => useGameLog(4, adapters));
    await act(flushPromises);
    line('x');
    act(() => frames.splice(0).forEach((frame) => frame()));
    expect(result.current.lines).toEqual(['x', 'x', '', 'x']);
    expect(result.current.dropped).toBe(2);
  });
});
