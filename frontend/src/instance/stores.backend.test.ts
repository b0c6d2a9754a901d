// @vitest-environment jsdom
// The stores against the real back end: what the page writes is what settings.json and
// library.json then hold, and a later page load reads it back.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { createLibraryStore, type LibraryEntry } from './library';
import { createSettingsStore, defaultSettings } from './settings';
import { dataDirOf, findTestDriver } from '../test/driverShell';
import { useDriverWithFakes } from '../test/driverWithFakes';
import { flushPromises } from '../test/fakeShell';

const driver = findTestDriver();

const readDocument = (home: string, name: string) =>
  JSON.parse(readFileSync(path.join(dataDirOf(home), name), 'utf8')) as unknown;

const launch = (loadoutId: string) => ({
  loadoutId,
  tarnelOrigin: 'https://mc.example',
  name: `Pack ${loadoutId}`,
  summary: null,
  loader: 'fabric',
  mcVersion: '1.21.1',
});

describe.skipIf(!driver)('stores over the real back end', () => {
  const run = useDriverWithFakes(driver!);

  async function loadedStores() {
    const library = createLibraryStore();
    const settings = createSettingsStore();
    library.load();
    settings.load();
    await waitUntil(() => library.isSettled() && settings.isSettled());
    return { library, settings };
  }

  it('writes exactly what the back end then holds, and a new page load reads it back', async () => {
    const { shell } = run;
    const { library, settings } = await loadedStores();
    expect(settings.getSettings()).toStrictEqual(defaultSettings());

    settings.updateSettings({ memoryGb: 10, jvmArgs: '-Dx="a b"', windowSize: { width: 1280, height: 800 } });
    library.upsertLibraryEntry(launch('a'));
    library.upsertLibraryEntry(launch('b'));
    library.setDisabledMods('a', ['sodium', 'sodium', 'lithium']);
    library.setModVersionOverride('b', 'curseforge:42', 'v7');
    await shell.settled();

    expect(readDocument(run.home, 'settings.json')).toStrictEqual(settings.getSettings());
    expect(readDocument(run.home, 'library.json')).toStrictEqual(library.getLibrary());

    run.reopen();
    const reloaded = await loadedStores();
    expect(reloaded.settings.getSettings()).toStrictEqual(settings.getSettings());
    expect(reloaded.library.getLibrary()).toStrictEqual(library.getLibrary());
  });

  it('a change made while the first read is pending keeps the stored library', async () => {
    const stored: LibraryEntry[] = [{ ...launch('kept'), lastPlayedAt: 5 }];
    mkdirSync(dataDirOf(run.home), { recursive: true });
    writeFileSync(path.join(dataDirOf(run.home), 'library.json'), JSON.stringify(stored));

    // A new page load, so that its first read finds the document written above.
    const shell = run.reopen();
    const library = createLibraryStore();
    library.load();
    library.upsertLibraryEntry(launch('new'));
    await waitUntil(() => library.isSettled());
    await shell.settled();

    const onDisk = readDocument(run.home, 'library.json') as LibraryEntry[];
    expect(onDisk.map((entry) => entry.loadoutId)).toEqual(['kept', 'new']);
    expect(onDisk).toStrictEqual(library.getLibrary());
  });
});

// Generous: each load is a round trip through the command test driver, which a busy machine slows.
async function waitUntil(condition: () => boolean, timeoutMs = 30000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for the stores to load');
    await flushPromises();
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}
