// @vitest-environment jsdom
// The library and the instance operations over the real back end (the command test driver) and
// its fetch bridge, against manifests served by the fake members server.
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { instanceSizeBytes, uninstallInstance } from '../instance/instanceOps';
import { call } from '../shell/commands';
import type { LibraryEntry } from '../instance/library';
import { libraryStore } from '../instance/stores';
import { findTestDriver } from '../test/driverShell';
import { useDriverWithFakes } from '../test/driverWithFakes';
import { LibraryView } from './LibraryView';
import { resetManifestHashesForTests } from './libraryModel';
import { libraryEntry } from '../test/records';

const driver = findTestDriver();
const ORIGIN = 'https://members.quorl-fake.net';
const HOST = 'members.quorl-fake.net';

const entry = (loadoutId: string, installedHash: string): LibraryEntry =>
  libraryEntry({ loadoutId, tarnelOrigin: ORIGIN, name: `Pack ${loadoutId}`, lastPlayedAt: Date.now(), installedHash });

async function writeInstanceFile(loadoutId: string, relative: string, bytes: number): Promise<string> {
  const dir = await call('instance_dir', { loadoutId });
  mkdirSync(path.dirname(path.join(dir, relative)), { recursive: true });
  writeFileSync(path.join(dir, relative), Buffer.alloc(bytes));
  return dir;
}

describe.skipIf(!driver)('the library over the real back end', () => {
  const run = useDriverWithFakes(driver!, ['home']);
  beforeEach(() => {
    resetManifestHashesForTests();
    for (const [id, hash] of [['changed', 'hash-2'], ['current', 'hash-1']]) {
      run.fake.route({ method: 'GET', host: HOST, path: `/i/${id}/manifest.json` }, () => ({
        json: { name: id, mcVersion: '1.21.1', loader: 'vanilla', loaderVersion: '', mods: [], hash },
      }));
    }
  });
  afterEach(cleanup);

  it('shows the installed sizes and an Update chip only where the manifest hash changed', async () => {
    await writeInstanceFile('changed', 'mods/a.jar', 3 * 1024 * 1024);
    await writeInstanceFile('changed', 'versions/x.json', 1024 * 1024);
    const library = [entry('changed', 'hash-1'), entry('current', 'hash-1')];
    const view = (
      <LibraryView tarnels={[]} nodes={[]} library={library} onPlay={vi.fn()} onOpenServer={vi.fn()} onBrowse={vi.fn()} />
    );
    const { unmount } = render(view);
    const [changed, current] = Array.from(document.querySelectorAll<HTMLElement>('.lib-card'));
    expect(await within(changed!).findByText('Installed · 4.0 MB', { exact: false })).toBeInTheDocument();
    expect(await within(current!).findByText('Not installed', { exact: false })).toBeInTheDocument();
    expect(await within(changed!).findByText('Update', { exact: false, selector: '.chip' })).toBeInTheDocument();
    expect(screen.getByText('4.0 MB on disk')).toBeInTheDocument();
    await waitFor(() => expect(run.fake.requests({ path: '/i/*' })).toHaveLength(2));
    expect(within(current!).queryByText('Update', { selector: '.chip' })).toBeNull();

    // Showing the view again measures again but answers the update state from the page's cache.
    unmount();
    render(view);
    expect(await screen.findByText('Update', { exact: false, selector: '.chip' })).toBeInTheDocument();
    expect(run.fake.requests({ path: '/i/*' })).toHaveLength(2);
  });

  it('uninstalls: removes the instance folder, then the library entry', async () => {
    const dir = await writeInstanceFile('changed', 'mods/a.jar', 10);
    libraryStore.upsertLibraryEntry(entry('changed', 'hash-1'));
    await waitFor(() => expect(libraryStore.getLibrary().map((e) => e.loadoutId)).toContain('changed'));
    expect(await instanceSizeBytes('changed')).toBe(10);

    await uninstallInstance('changed');
    expect(existsSync(dir)).toBe(false);
    expect(libraryStore.getLibrary().map((e) => e.loadoutId)).not.toContain('changed');
  });
});
