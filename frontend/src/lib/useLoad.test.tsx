// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { deferred, type Deferred } from '../test/fakeShell';
import { useLoad, type LoadKey } from './useLoad';

type Request = { key: LoadKey; signal: AbortSignal; answer: Deferred<string> };

function recordingLoad() {
  const requests: Request[] = [];
  const loadFor = (key: LoadKey) => (signal: AbortSignal) => {
    const answer = deferred<string>();
    requests.push({ key, signal, answer });
    return answer.promise;
  };
  return { requests, loadFor };
}

describe('useLoad', () => {
  it('keeps only the latest answer: the overtaken request is aborted and its late answer dropped', async () => {
    const { requests, loadFor } = recordingLoad();
    const { result, rerender } = renderHook(({ key }) => useLoad(key, loadFor(key)), { initialProps: { key: 'a' } });
    expect(result.current).toEqual({ status: 'loading' });
    rerender({ key: 'b' });
    expect(requests.map((request) => [request.key, request.signal.aborted])).toEqual([
      ['a', true],
      ['b', false],
    ]);
    await act(async () => requests[0]!.answer.resolve('for a'));
    expect(result.current).toEqual({ status: 'loading' });
    await act(async () => requests[1]!.answer.resolve('for b'));
    expect(result.current).toEqual({ status: 'ready', value: 'for b' });
  });

  it('reports a failure with what was thrown, also when the load throws before its promise', async () => {
    const refusal = new Error('refused');
    const { result } = renderHook(() => useLoad('k', () => Promise.reject(refusal)));
    await act(async () => undefined);
    expect(result.current).toEqual({ status: 'error', failure: refusal });
    const thrown = renderHook(() =>
      useLoad('k', () => {
        throw refusal;
      }),
    );
    await act(async () => undefined);
    expect(thrown.result.current).toEqual({ status: 'error', failure: refusal });
  });

  it('loads nothing without a key, and runs once per key whatever closure each render passes', async () => {
    const { requests, loadFor } = recordingLoad();
    const { result, rerender } = renderHook(({ key }: { key: string | null }) => useLoad(key, loadFor(key)), {
      initialProps: { key: null as string | null },
    });
    expect(requests).toHaveLength(0);
    expect(result.current.status).toBe('loading');
    rerender({ key: 'a' });
    rerender({ key: 'a' });
    expect(requests).toHaveLength(1);
    rerender({ key: null });
    expect(requests[0]!.signal.aborted).toBe(true);
  });

  it('shows the previous answer while a refresh of the same key loads, but not for another key', async () => {
    const { requests, loadFor } = recordingLoad();
    const { result, rerender } = renderHook(({ key, refresh }) => useLoad(key, loadFor(key), refresh), {
      initialProps: { key: 'a', refresh: 0 },
    });
    await act(async () => requests[0]!.answer.resolve('first'));
    rerender({ key: 'a', refresh: 1 });
    expect(result.current).toEqual({ status: 'loading', previous: 'first' });
    await act(async () => requests[1]!.answer.resolve('second'));
    expect(result.current).toEqual({ status: 'ready', value: 'second' });
    rerender({ key: 'b', refresh: 1 });
    expect(result.current).toEqual({ status: 'loading' });
  });
});
