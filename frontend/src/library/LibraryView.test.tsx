// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import { instanceUpdateState } from '../instance/instanceOps';
import type { LibraryEntry } from '../instance/library';
import { FakeShell, removeShell } from '../test/fakeShell';
import { LibraryView } from './LibraryView';
import { checkLibraryUpdates, matchesLibrarySearch, resetManifestHashesForTests, timeAgoLower } from './libraryModel';
import { directoryServer, libraryEntry } from '../test/records';

afterEach(cleanup);

const NOW = Date.UTC(2026, 0, 10, 12);
const entry = (patch: Partial<LibraryEntry> = {}): LibraryEntry => libraryEntry({ lastPlayedAt: NOW - 3 * 3600_000, ...patch });
const server = directoryServer('alpha', {
  name: 'Alpha Realm',
  publicUrl: 'https://a.example.net/',
  online: 7,
  isOnline: true,
  color: '#5bd98c',
});
const manifestWith = (hash: string) => ({ hash }) as LoadoutManifest;

describe('library rules', () => {
  it.each([
    [0, 'never'],
    [NOW - 59_000, 'just now'],
    [NOW + 5_000, 'just now'],
    [NOW - 5 * 60_000, '5 min ago'],
    [NOW - 60 * 60_000, '1 hour ago'],
    [NOW - 90 * 60_000, '2 hours ago'],
    [NOW - 24 * 3600_000, '1 day ago'],
    [NOW - 7 * 24 * 3600_000, '1 week ago'],
    [NOW - 30 * 24 * 3600_000, '4 weeks ago'],
  ])('timeAgoLower(%s) is %s', (time, text) => {
    expect(timeAgoLower(time, NOW)).toBe(text);
  });

  it.each([
    ['', true],
    ['  ALPHA ', true],
    ['fabric 1.21', true],
    ['a.example.net', true],
    ['realm fabric', true],
    ['forge', false],
  ])('search %j matches: %s', (text, matches) => {
    expect(matchesLibrarySearch(entry(), text)).toBe(matches);
  });

  it.each([
    [undefined, 'h1', 'unknown'],
    ['', 'h1', 'unknown'],
    ['h1', null, 'unknown'],
    ['h1', 'h1', 'in-sync'],
    ['h1', 'h2', 'update-available'],
  ] as const)('instanceUpdateState(%j, %j) is %s', (installed, current, state) => {
    expect(instanceUpdateState(installed, current)).toBe(state);
  });
});

describe('checkLibraryUpdates', () => {
  beforeEach(resetManifestHashesForTests);

  it('fetches each manifest once per page, one at a time, and caches failures as unknown', async () => {
    const fetched: string[] = [];
    let inFlight = 0;
    const fetchManifest = vi.fn(async (ref: { loadoutId: string }) => {
      inFlight += 1;
      expect(inFlight).toBe(1);
      fetched.push(ref.loadoutId);
      await Promise.resolve();
      inFlight -= 1;
      if (ref.loadoutId === 'broken') throw new Error('offline');
      return manifestWith(ref.loadoutId === 'empty' ? '' : 'new');
    });
    const entries = [
      entry({ loadoutId: 'old', installedHash: 'old' }),
      entry({ loadoutId: 'same', installedHash: 'new' }),
      entry({ loadoutId: 'broken', installedHash: 'x' }),
      entry({ loadoutId: 'empty', installedHash: 'x' }),
      entry({ loadoutId: 'fresh' }),
    ];
    const states = new Map<string, string>();
    await checkLibraryUpdates(entries, (id, state) => states.set(id, state), new AbortController().signal, fetchManifest);
    expect(Object.fromEntries(states)).toEqual({ old: 'update-available', same: 'in-sync', broken: 'unknown', empty: 'unknown' });
    expect(fetched).toEqual(['old', 'same', 'broken', 'empty']);

    // A second showing (and a changed installed hash after a launch) answers from the cache.
    states.clear();
    const relaunched = [{ ...entries[0]!, installedHash: 'new' }, entries[2]!];
    await checkLibraryUpdates(relaunched, (id, state) => states.set(id, state), new AbortController().signal, fetchManifest);
    expect(Object.fromEntries(states)).toEqual({ old: 'in-sync', broken: 'unknown' });
    expect(fetchManifest).toHaveBeenCalledTimes(4);
  });

  it('stops the walk and aborts the request in flight when the list changes', async () => {
    const controller = new AbortController();
    let seen: AbortSignal | undefined;
    const fetchManifest = vi.fn(
      (_ref: unknown, signal?: AbortSignal) =>
        new Promise<LoadoutManifest>((_resolve, reject) => {
          seen = signal;
          signal?.addEventListener('abort', () => reject(new Error('aborted')));
        }),
    );
    const record = vi.fn();
    const walk = checkLibraryUpdates(
      [entry({ loadoutId: 'a', installedHash: 'h' }), entry({ loadoutId: 'b', installedHash: 'h' })],
      record,
      controller.signal,
      fetchManifest,
    );
    controller.abort();
    await walk;
    expect(seen?.aborted).toBe(true);
    expect(fetchManifest).toHaveBeenCalledTimes(1);
    expect(record).not.toHaveBeenCalled();
  });
});

describe('LibraryView in the browser preview', () => {
  const actions = () => ({ onPlay: vi.fn(), onOpenServer: vi.fn(), onBrowse: vi.fn() });

  it('offers the directory when the library is empty', async () => {
    const handlers = actions();
    render(<LibraryView tarnels={[]} nodes={[]} library={[]} {...handlers} />);
    expect(screen.getByText("No servers yet. Browse the directory or open a server's Play link to set one up.")).toBeInTheDocument();
    expect(screen.getByText('Your library')).toBeInTheDocument();
    expect(screen.getByText('0 servers')).toBeInTheDocument();
    const browse = screen.getAllByRole('button', { name: 'Browse servers' });
    expect(browse).toHaveLength(2);
    fireEvent.click(browse[1]!);
    expect(handlers.onBrowse).toHaveBeenCalledTimes(1);
  });

  it('searches the library and counts the matches', async () => {
    const library = [entry(), entry({ loadoutId: 'pack-b', name: 'Beta Vault', loader: 'forge', tarnelOrigin: 'https://b.example.net' })];
    render(<LibraryView tarnels={[]} nodes={[]} library={library} {...actions()} />);
    expect(screen.getByText('2 servers')).toBeInTheDocument();
    const search = screen.getByPlaceholderText('Search your servers');
    fireEvent.change(search, { target: { value: ' forge ' } });
    expect(screen.getByText('1 of 2')).toBeInTheDocument();
    expect(screen.getAllByRole('button', { name: /^Play / }).map((button) => button.getAttribute('aria-label'))).toEqual(['Play Beta Vault']);
    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(screen.getByText('No servers match “zzz”.')).toBeInTheDocument();
  });

  it('opens a card by click, Enter and Space, and its play button only plays', async () => {
    const handlers = actions();
    const played = entry({ lastPlayedAt: Date.now() - 3 * 3600_000 });
    render(<LibraryView tarnels={[server]} nodes={[]} library={[played]} {...handlers} />);
    const card = document.querySelector<HTMLElement>('.lib-card')!;
    expect(within(card).getByText('7/20')).toBeInTheDocument();
    expect(within(card).getByText('Europe')).toBeInTheDocument();
    expect(within(card).getByText('Played 3 hours ago')).toBeInTheDocument();
    expect(card.querySelector('.cache-state')).toBeNull();

    fireEvent.keyDown(card, { key: 'Enter' });
    fireEvent.keyDown(card, { key: ' ' });
    fireEvent.keyDown(card, { key: 'a' });
    fireEvent.click(within(card).getByText('Alpha Realm'));
    expect(handlers.onOpenServer).toHaveBeenCalledTimes(3);

    const play = within(card).getByRole('button', { name: 'Play Alpha Realm' });
    // Enter on the play button is the button's own (a browser turns it into a click).
    fireEvent.keyDown(play, { key: 'Enter' });
    fireEvent.click(play);
    expect(handlers.onPlay).toHaveBeenCalledTimes(1);
    expect(handlers.onOpenServer).toHaveBeenCalledTimes(3);
  });

  it('continues the most recent entry in the hero, with live details only for a match', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const { rerender } = render(<LibraryView tarnels={[server]} nodes={[]} library={[entry()]} {...actions()} />);
    const hero = document.querySelector<HTMLElement>('.globe-hero')!;
    expect(within(hero).getByText('Continue playing')).toBeInTheDocument();
    expect(within(hero).getByText('7 / 20 online', { exact: false })).toBeInTheDocument();
    fireEvent.click(within(hero).getByRole('button', { name: 'Server page' }));
    expect(open).toHaveBeenLastCalledWith('https://tarnel-mc.io/b/alpha', '_blank', 'noopener,noreferrer');

    rerender(<LibraryView tarnels={[]} nodes={[]} library={[entry()]} {...actions()} />);
    expect(within(hero).queryByText('online', { exact: false })).toBeNull();
    expect(within(hero).getByText('Fabric 1.21.1', { selector: '.gh-tagline' })).toBeInTheDocument();
    fireEvent.click(within(hero).getByRole('button', { name: 'Server page' }));
    expect(open).toHaveBeenLastCalledWith('https://a.example.net', '_blank', 'noopener,noreferrer');
    open.mockRestore();
  });
});

describe('LibraryView in the desktop shell', () => {
  afterEach(removeShell);

  it('fills the sizes one by one, counting a failed measurement as not installed', async () => {
    const shell = new FakeShell().on('instance_list', (args) => {
      const { loadoutId } = args as { loadoutId: string };
      if (loadoutId === 'broken') throw 'instance list: permission denied';
      return loadoutId === 'pack-a' ? [{ path: 'mods/a.jar', sizeBytes: 3 * 1024 * 1024 }, { path: 'x', sizeBytes: 1024 * 1024 }] : [];
    });
    window.__TARNEL__ = shell;
    const library = [entry(), entry({ loadoutId: 'broken', name: 'Broken' })];
    render(<LibraryView tarnels={[]} nodes={[]} library={library} onPlay={vi.fn()} onOpenServer={vi.fn()} onBrowse={vi.fn()} />);
    expect(screen.getAllByText('Checking…')).toHaveLength(2);
    expect(await screen.findByText('Installed · 4.0 MB', { exact: false })).toBeInTheDocument();
    expect(await screen.findByText('Not installed', { exact: false })).toBeInTheDocument();
    expect(screen.getByText('4.0 MB on disk')).toBeInTheDocument();
    await act(async () => {});
    expect(shell.calls.filter((c) => c.cmd === 'instance_list')).toHaveLength(2);
  });
});
