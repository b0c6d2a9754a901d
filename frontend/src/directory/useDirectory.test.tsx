// @vitest-environment jsdom
import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';
import { jsonReply, ScriptedFetch, textReply } from '../test/scriptedFetch';
import { useDirectory } from './useDirectory';
import { directoryServer } from '../test/records';

const DIRECTORY = 'GET https://tarnel-mc.io/api/directory';
const TARNEL = directoryServer('a', { name: 'A', online: 1, cap: 2 });

afterEach(removeShell);

describe('useDirectory', () => {
  it('goes live with an empty node list when the reply has none', async () => {
    installShell(new FakeShell());
    const fake = new ScriptedFetch().on(DIRECTORY, jsonReply({ tarnels: [TARNEL] }));
    const { result } = renderHook(() => useDirectory(fake.fetch));
    expect(result.current.source).toBe('loading');
    await waitFor(() => expect(result.current.source).toBe('live'));
    expect(result.current.tarnels).toEqual([TARNEL]);
    expect(result.current.nodes).toEqual([]);
    expect(result.current.error).toBeNull();
  });

  it('is offline after a 500, and a retry shows loading before it goes live', async () => {
    installShell(new FakeShell());
    const fake = new ScriptedFetch().on(DIRECTORY, textReply('', 500), jsonReply({ tarnels: [TARNEL], nodes: [] }));
    const { result } = renderHook(() => useDirectory(fake.fetch));
    await waitFor(() => expect(result.current.source).toBe('offline'));
    expect(result.current.tarnels).toEqual([]);
    expect((result.current.error as Error).message).toBe('Quorl directory responded 500');
    act(() => result.current.retry());
    expect(result.current.source).toBe('loading');
    expect(result.current.error).toBeNull();
    await waitFor(() => expect(result.current.source).toBe('live'));
    expect(result.current.tarnels).toHaveLength(1);
  });

  it('asks the preview server outside the desktop app', async () => {
    const fake = new ScriptedFetch().on('GET /quorl-api/api/directory', jsonReply({ tarnels: 'nope' }));
    const { result } = renderHook(() => useDirectory(fake.fetch));
    await waitFor(() => expect(result.current.source).toBe('offline'));
  });
});
