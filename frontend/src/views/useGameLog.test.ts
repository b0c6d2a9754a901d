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
});
