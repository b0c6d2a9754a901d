// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { CompatibilityResult } from '../instance/catalogue';
import { catalogue, type FakeProjectInput } from '../../../tests/fakes/services/modules/modrinth.mjs';
import { FakeModrinth } from '../test/fakeCatalogue';
import type { ModEntry } from '../instance/modEntry';
import type { LibraryEntry } from '../instance/library';
import { libraryStore, useLibrary } from '../instance/stores';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';
import { jsonReply, ScriptedFetch, servePageFetch, textReply, type ScriptedAnswer } from '../test/scriptedFetch';
import { AddModsDialog, formatDownloads, SEARCH_PAUSE_MS } from './AddModsDialog';
import { ModList } from './ModList';
import { ServerView } from './ServerView';
import { libraryEntry, manifest, modEntry } from '../test/records';

afterEach(() => {
  cleanup();
  removeShell();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const mod = (id: string, patch: Partial<ModEntry> = {}): ModEntry =>
  modEntry(id, `${id}-v1`, { versionNumber: '1.0', downloadUrl: `https://cdn.modrinth.com/${id}.jar`, fileSizeBytes: 1024 * 1024, ...patch });

const entry = libraryEntry({ lastPlayedAt: Date.now(), installedHash: 'old' });
const vanilla = manifest({ name: 'Alpha', loader: 'vanilla', loaderVersion: '', hash: 'new' });

const MANIFEST = 'GET https://a.example.net/i/pack-a/manifest.json';
const never = () => new Promise<never>(() => undefined);

/** The manifest at `key` answered in turn by `answers` (the last repeats). */
const serveManifest = (key: string, ...answers: ScriptedAnswer[]) => servePageFetch(new ScriptedFetch().on(key, ...answers));

/** The shell's instance commands: a 5 MB instance that clears and deletes unless told otherwise. */
function instanceShell(handlers: Record<string, () => unknown> = {}): FakeShell {
  const shell = new FakeShell()
    .on('instance_list', () => [{ path: 'mods/a.jar', sizeBytes: 5 * 1024 * 1024 }])
    .on('instance_clear_cache', () => null)
    .on('instance_delete', () => null)
    .on('reveal_instance_dir', () => null)
    .on('library_write', () => null);
  for (const [command, handler] of Object.entries(handlers)) shell.on(command, handler);
  return installShell(shell);
}

function showServer() {
  const handlers = { onBack: vi.fn(), onPlay: vi.fn(), onUninstalled: vi.fn() };
  render(<ServerView entry={entry} servers={[]} nodes={[]} {...handlers} />);
  return handlers;
}

describe('ServerView', () => {
  it('shows a server gone from the directory as private, offers the update, and plays', async () => {
    serveManifest(MANIFEST, jsonReply(vanilla));
    const handlers = showServer();
    expect(await screen.findByText('No mods — just Vanilla 1.21.1.')).toBeInTheDocument();
    expect(screen.getByTitle('—')).toBeInTheDocument();
    expect(screen.getByTitle('Private')).toBeInTheDocument();
    expect(screen.queryByText('On disk')).toBeNull();
    expect(screen.queryByRole('button', { name: /Reinstall/ })).toBeNull();
    expect(screen.getByText('Client add-ons are available on modded servers.')).toBeInTheDocument();
    const banner = screen.getByRole('status');
    expect(banner).toHaveTextContent('Update available Alpha Realm changed its loadout since you installed it.');
    fireEvent.click(within(banner).getByRole('button', { name: 'Update & play' }));
    expect(handlers.onPlay).toHaveBeenCalledWith(entry);
  });

  it('shows the manifest failure with a retry that fetches again', async () => {
    const server = serveManifest(MANIFEST, textReply('', 500), jsonReply(vanilla));
    showServer();
    fireEvent.click(await screen.findByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('No mods — just Vanilla 1.21.1.')).toBeInTheDocument();
    expect(server.urls()).toEqual([MANIFEST, MANIFEST]);
  });

  it('Escape closes the confirmation first, then goes back', async () => {
    serveManifest(MANIFEST, jsonReply(vanilla));
    const handlers = showServer();
    fireEvent.click(screen.getByRole('button', { name: 'Uninstall' }));
    expect(screen.getByText('Remove Alpha Realm?')).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByText('Remove Alpha Realm?')).toBeNull();
    expect(handlers.onBack).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(handlers.onBack).toHaveBeenCalledTimes(1);
  });

  it('turns every spinner it shows: loading, refreshing, reinstalling and removing', async () => {
    instanceShell({ instance_clear_cache: never, instance_delete: never });
    serveManifest(MANIFEST, never);
    vi.spyOn(window, 'confirm').mockImplementation(() => true);
    const { container } = render(<ServerView entry={entry} servers={[]} nodes={[]} onBack={vi.fn()} onPlay={vi.fn()} onUninstalled={vi.fn()} />);
    const stillSpinners = () =>
      [...container.querySelectorAll('path[d^="M12 3.5a8.5"]')].filter((path) => !path.closest('svg')!.classList.contains('spin')).length;
    expect(screen.getByText('Loading the loadout…')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Check for updates' })).toBeInTheDocument();
    expect(stillSpinners()).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Reinstall' }));
    expect(await screen.findByText('Reinstalling…')).toBeInTheDocument();
    expect(stillSpinners()).toBe(0);
    fireEvent.click(screen.getByRole('button', { name: 'Uninstall' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(await screen.findByText('Removing…')).toBeInTheDocument();
    expect(container.querySelectorAll('svg.spin')).toHaveLength(3);
    expect(stillSpinners()).toBe(0);
  });

  it('in the shell: measures the size, reinstalls after asking, and shows a failed removal', async () => {
    const shell = instanceShell({
      instance_delete: () => {
        throw 'instance delete: permission denied';
      },
    });
    serveManifest(MANIFEST, jsonReply(vanilla));
    const confirm = vi.spyOn(window, 'confirm').mockImplementation(() => true);
    const handlers = showServer();
    expect(await screen.findByTitle('5.0 MB')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Reinstall' }));
    expect(confirm).toHaveBeenCalledWith(
      'Reinstall Alpha Realm? This re-downloads the client and mods next time you play. Your worlds and settings are kept.',
    );
    await act(async () => {});
    expect(shell.callsOf('instance_clear_cache').map((call) => call.args)).toEqual([{ loadoutId: 'pack-a' }]);
    expect(shell.callsOf('instance_list')).toHaveLength(2);

    fireEvent.click(screen.getByRole('button', { name: 'Uninstall' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(await screen.findByText('instance delete: permission denied')).toBeInTheDocument();
    expect(screen.queryByText('Remove Alpha Realm?')).toBeNull();
    expect(handlers.onUninstalled).not.toHaveBeenCalled();
  });
});

describe('ServerView over the library store', () => {
  const SHA1 = 'c'.repeat(40);
  const modded = { ...vanilla, loader: 'fabric', loaderVersion: '0.16.0', mods: [mod('core', { sha1: SHA1 }), mod('opt', { required: false, sha1: SHA1 })] } as LoadoutManifest;
  const stored: LibraryEntry = { ...entry, loadoutId: 'pack-stored', disabledMods: ['opt'], extraMods: [mod('extra')] };

  // The view as the page shows it: with the entry the library holds now.
  function StoredServerView() {
    const current = useLibrary().find((item) => item.loadoutId === stored.loadoutId);
    if (!current) return null;
    return <ServerView entry={current} servers={[]} nodes={[]} onBack={vi.fn()} onPlay={vi.fn()} onUninstalled={vi.fn()} />;
  }

  it('shows the switches and add-ons the library entry holds, and changes them only there', async () => {
    // The catalogue's requests go to the shell, which answers none of them.
    instanceShell();
    serveManifest('GET https://a.example.net/i/pack-stored/manifest.json', jsonReply(modded));
    libraryStore.upsertLibraryEntry(stored);
    render(<StoredServerView />);
    const optional = await screen.findByRole('checkbox', { name: 'Install OPT' });
    expect(optional).not.toBeChecked();
    expect(screen.getByText('1 off')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Remove EXTRA' })).toBeInTheDocument();

    fireEvent.click(optional);
    expect(libraryStore.getDisabledMods(stored.loadoutId)).toEqual([]);
    expect(screen.getByRole('checkbox', { name: 'Install OPT' })).toBeChecked();
    fireEvent.click(screen.getByRole('button', { name: 'Remove EXTRA' }));
    expect(libraryStore.getExtraMods(stored.loadoutId)).toEqual([]);
    expect(screen.queryByRole('button', { name: 'Remove EXTRA' })).toBeNull();

    // A change made elsewhere shows at once.
    act(() => {
      libraryStore.setDisabledMods(stored.loadoutId, ['opt']);
      libraryStore.setExtraMods(stored.loadoutId, [mod('other')]);
    });
    expect(screen.getByRole('checkbox', { name: 'Install OPT' })).not.toBeChecked();
    expect(screen.getByRole('button', { name: 'Remove OTHER' })).toBeInTheDocument();
  });
});

describe('ModList', () => {
  const result = (original: ModEntry, patch: Partial<CompatibilityResult>): CompatibilityResult => ({
    original,
    selected: original,
    versions: [],
    status: 'current',
    detail: null,
    ...patch,
  });

  it('shows switches, tags, compatibility and the version choices', () => {
    const required = mod('core');
    const optional = mod('extra', { required: false });
    const newer = { ...required, versionId: 'core-v2', versionNumber: '2.0' };
    const results = new Map([
      ['core', result(required, { status: 'updated', selected: newer, versions: [{ entry: newer, versionType: 'beta', gameVersions: [], publishedAt: '' }] })],
      ['extra', result(optional, { status: 'incompatible', selected: null, detail: 'No 1.21.1 build' })],
    ]);
    const onToggle = vi.fn();
    const onVersionChange = vi.fn();
    const { rerender } = render(
      <ModList mods={[required, optional]} disabledKeys={new Set(['extra'])} onToggle={onToggle} compatibility={results} onVersionChange={onVersionChange} />,
    );
    expect(screen.getByText('Will use 2.0')).toBeInTheDocument();
    expect(screen.getByText('No 1.21.1 build')).toHaveClass('modrow-compat', 'bad');
    expect(screen.getByText('Update ready')).toHaveClass('modrow-status', 'is-updated');
    const select = screen.getByRole('combobox', { name: 'Version for CORE' });
    expect(within(select).getAllByRole('option').map((option) => option.textContent)).toEqual([
      'Automatic · compatible',
      'Loadout · 1.0',
      '2.0 · beta',
    ]);
    fireEvent.change(select, { target: { value: 'core-v2' } });
    fireEvent.change(select, { target: { value: '' } });
    expect(onVersionChange.mock.calls).toEqual([['core', 'core-v2'], ['core', null]]);
    expect(screen.getByRole('combobox', { name: 'Version for EXTRA' }).firstElementChild).toHaveTextContent('No compatible versions');
    const toggle = screen.getByRole('checkbox', { name: 'Install EXTRA' });
    expect(toggle.closest('li')).toHaveClass('is-off');
    fireEvent.click(toggle);
    expect(onToggle).toHaveBeenCalledWith('extra', true);
    expect(screen.queryByText('Optional')).toBeNull();

    const unchecked = new Map([['core', result(required, { status: 'unchecked', detail: "Could not check this mod's catalog." })]]);
    rerender(<ModList mods={[required]} compatibility={unchecked} onVersionChange={onVersionChange} />);
    expect(screen.getByText('Not checked')).toHaveClass('modrow-status', 'is-unchecked');
    expect(screen.getByText("Could not check this mod's catalog.")).toHaveClass('modrow-compat', 'is-unchecked');
    expect(screen.getByRole('combobox', { name: 'Version for CORE' }).firstElementChild).toHaveTextContent('Automatic · loadout');

    rerender(<ModList mods={[optional]} />);
    expect(screen.getByText('Optional')).toBeInTheDocument();
    expect(screen.queryByRole('checkbox')).toBeNull();
  });
});

describe('AddModsDialog', () => {
  // A hit of Modrinth's search, as its API answers it.
  const hit = (id: string, title = id.toUpperCase()) => ({ project_id: id, slug: id, title, description: `${id} mod`, categories: ['fabric', 'game-mechanics'], author: 'someone', downloads: 2_500 });
  const library = (id: string) => ({ id, title: id.toUpperCase(), versions: [{ id: `${id}-v1` }] });

  /**
   * The page's Modrinth answering from `projects`, every search finding the first of them and HAVE.
   * The page's catalogue client keeps answers for a minute: each test asks about projects of its own.
   */
  function serveModrinth(projects: FakeProjectInput[]) {
    const hits = [hit(projects[0]!.id, projects[0]!.title), hit('have')];
    return servePageFetch(new FakeModrinth({ ...catalogue(projects), search: { hits, offset: 0, limit: 20, total_hits: hits.length } }));
  }

  function openDialog(addedKeys = new Set(['have', 'b'])) {
    const handlers = { onAdd: vi.fn(), onClose: vi.fn() };
    render(
      <div>
        <button type="button">opener</button>
        <AddModsDialog serverName="Alpha" loader="fabric" mcVersion="1.21.1" addedKeys={addedKeys} {...handlers} />
      </div>,
    );
    return handlers;
  }


  it.each([
    [999, '999'],
    [1_000, '1k'],
    [2_500, '2.5k'],
    [1_000_000, '1M'],
    [12_340_000, '12.3M'],
  ])('download count %d reads %s', (count, text) => {
    expect(formatDownloads(count)).toBe(text);
  });

  it('searches once after the pause, then adds a mod with only its new dependencies', async () => {
    vi.useFakeTimers();
    const modrinth = serveModrinth([
      { id: 'a', title: 'A', versions: [{ id: 'a-v1', dependencies: ['b', 'c', 'd'].map((projectId) => ({ projectId })) }] },
      ...['b', 'c', 'd'].map(library),
    ]);
    const handlers = openDialog();
    const field = screen.getByPlaceholderText('Search Fabric mods on Modrinth');
    expect(field).toHaveFocus();
    fireEvent.change(field, { target: { value: 's' } });
    await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS * 2));
    expect(modrinth.searches()).toEqual([]);
    for (const text of ['so', 'sod', 'sodi']) {
      fireEvent.change(field, { target: { value: text } });
      await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS - 10));
    }
    await act(async () => vi.advanceTimersByTime(10));
    await vi.waitFor(() => expect(screen.getByText('2 results')).toBeInTheDocument());
    expect(modrinth.searches()).toHaveLength(1);
    const asked = modrinth.searches()[0]!;
    expect(asked.get('query')).toBe('sodi');
    expect(asked.get('facets')).toContain('"categories:fabric"');
    expect(asked.get('facets')).toContain('"versions:1.21.1"');
    expect(screen.getByText('2 results')).toBeInTheDocument();
    expect(screen.getAllByText('2.5k')).toHaveLength(2);
    expect(screen.getAllByText('game mechanics')).toHaveLength(2);
    expect(screen.getByTitle('Already added')).toHaveTextContent('Added');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Add' })));
    await vi.waitFor(() => expect(handlers.onAdd).toHaveBeenCalledTimes(1));
    expect((handlers.onAdd.mock.calls[0]![0] as ModEntry[]).map((entry) => entry.projectId)).toEqual(['a', 'c', 'd']);
    expect(screen.getByRole('status')).toHaveTextContent('Also added C and D — required by A.');
  });

  it('says when no build fits, and closes on Escape and the backdrop but not inside', async () => {
    vi.useFakeTimers();
    serveModrinth([{ id: 'a-forge', title: 'A', versions: [{ id: 'a-v1', loaders: ['forge'] }] }]);
    const handlers = openDialog();
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'sodium' } });
    await act(async () => vi.advanceTimersByTime(SEARCH_PAUSE_MS));
    const add = await vi.waitFor(() => screen.getByRole('button', { name: 'Add' }));
    await act(async () => fireEvent.click(add));
    await vi.waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('No Fabric 1.21.1 build of A is available.'));

    fireEvent.click(screen.getByRole('dialog'));
    expect(handlers.onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.modsearch-scrim')!);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(handlers.onClose).toHaveBeenCalledTimes(2);
  });

  it('keeps Tab inside the dialog', () => {
    openDialog();
    const dialog = screen.getByRole('dialog');
    const close = screen.getByRole('button', { name: 'Close' });
    const last = Array.from(dialog.querySelectorAll('button')).at(-1)!;
    last.focus();
    fireEvent.keyDown(last, { key: 'Tab' });
    expect(close).toHaveFocus();
    fireEvent.keyDown(close, { key: 'Tab', shiftKey: true });
    expect(last).toHaveFocus();
  });
});
