// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import { updateSettings } from '../instance/stores';
import { manifest, modEntry } from '../test/records';
import { deferred, flushPromises, installShell, removeShell } from '../test/fakeShell';
import { API_HOST, catalogue, type FakeProjectInput } from '../../../tests/fakes/services/modules/modrinth.mjs';
import { FakeModrinth } from '../test/fakeCatalogue';
import { jsonReply, ScriptedFetch, servePageFetch, textReply, type ScriptedAnswer } from '../test/scriptedFetch';
import { ConfirmScreen } from './ConfirmScreen';

const ORIGIN = 'https://mc.example:8443';
const MANIFEST = `GET ${ORIGIN}/i/pack/manifest.json`;
const MiB = 1024 * 1024;
/** A mod as a manifest lists it: with its download's address and checksum. */
const listed = (projectId: string, versionId: string, extra: Parameters<typeof modEntry>[2]) =>
  modEntry(projectId, versionId, { downloadUrl: `https://cdn.modrinth.com/${projectId}.jar`, sha1: 'c'.repeat(40), ...extra });
const fabricPack = (mods = [listed('sodium', 's-1', { title: 'Sodium', fileSizeBytes: 2 * MiB })]): LoadoutManifest =>
  manifest({ name: 'Northwind', summary: 'A cosy survival server', mods });
const vanillaPack: LoadoutManifest = { ...fabricPack([]), name: 'Plain', summary: null, loader: 'vanilla', loaderVersion: '' };

async function settle(action: () => void = () => undefined) {
  await act(async () => {
    action();
    await flushPromises();
  });
}

/**
 * The confirm screen of the loadout "pack", its manifest answered in turn by `answers` (the last
 * repeats), the mods' catalogue by `modrinth`.
 */
function renderConfirm(answers: ScriptedAnswer[], modrinth = new FakeModrinth(catalogue([]))) {
  const server = new ScriptedFetch().on(MANIFEST, ...answers);
  servePageFetch({ fetch: (url: string, init?: RequestInit) => (url.startsWith(`https://${API_HOST}/`) ? modrinth : server).fetch(url, init) });
  const onInstall = vi.fn();
  const onCancel = vi.fn();
  const view = render(<ConfirmScreen loadoutId="pack" tarnelOrigin={ORIGIN} onInstall={onInstall} onCancel={onCancel} />);
  return { ...view, server, onInstall, onCancel };
}

/** A catalogue offering each project the builds listed, newest first. */
const offering = (builds: Record<string, FakeProjectInput['versions']>) =>
  catalogue(Object.entries(builds).map(([id, versions]) => ({ id, versions })));

// The page's catalogue client keeps answers for a minute: the page's clock moves two minutes on
// for each test, and where a test asks again.
let clock = Date.now();
const forgetCatalogueAnswers = () => vi.setSystemTime((clock += 2 * 60_000));
/** Waits for the catalogue's answers to reach the screen. */
const eventually = <T,>(check: () => T) => vi.waitFor(check, { timeout: 30_000 });

const installButton = () => screen.getByRole('button', { name: /Install & Play|Resolve compatibility first/ });
const row = (label: string) => [...document.querySelectorAll('.cf-row')].find((r) => r.querySelector('dt')?.textContent === label)?.querySelector('dd')?.textContent;

// jsdom draws no canvas: the globe beside the details finds no context and paints nothing.
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  vi.useFakeTimers({ toFake: ['Date'] });
  forgetCatalogueAnswers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeShell();
  vi.unstubAllGlobals();
  updateSettings({ modUpdatePolicy: 'compatible' });
});

describe('ConfirmScreen', () => {
  it('without a link shows "Nothing to install" and fetches nothing', () => {
    const server = servePageFetch(new ScriptedFetch());
    const onCancel = vi.fn();
    const { container } = render(<ConfirmScreen loadoutId="" tarnelOrigin={ORIGIN} onInstall={() => undefined} onCancel={onCancel} />);
    expect(container.querySelector('.flow.flow-confirm .fl-eyebrow')?.textContent).toBe('Joining via Tarnel');
    expect(screen.getByRole('heading').textContent).toBe('Nothing to install');
    expect(screen.getByText('This server has no Tarnel link to resolve. Open it on the web to install and join.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Back to library' }));
    expect(onCancel).toHaveBeenCalled();
    expect(server.sentTo(MANIFEST)).toEqual([]);
  });

  it('a vanilla loadout: no mods, no banner, 0 MB and an enabled "Install & Play"', async () => {
    const { onInstall, onCancel, container } = renderConfirm([jsonReply(vanillaPack)]);
    expect(screen.getByRole('status').textContent).toBe('Resolving this loadout from mc.example:8443…');
    expect(container.querySelector('.cf-globe [data-testid="globe"] canvas')).not.toBeNull();
    await settle();
    expect(screen.getByRole('heading').textContent).toBe('Plain');
    expect(container.querySelector('.cf-banner')).toBeNull();
    expect(row('Minecraft client')).toBe('1.21.1');
    expect(row('Mod loader')).toBe('None (vanilla client)');
    expect(row('Mods')).toBe('None');
    expect(row('Download size')).toBe('0 MB');
    expect(row('Install to')).toBe('Tarnel data folder');
    expect(installButton()).toBeEnabled();
    fireEvent.click(installButton());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onInstall).toHaveBeenCalledTimes(1);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('a modded loadout: checking, then a blocker holds the install back and the mod list shows why', async () => {
    const mods = [
      listed('sodium', 's-1', { title: 'Sodium', fileSizeBytes: 2 * MiB }),
      listed('lithium', 'l-1', { title: 'Lithium', fileSizeBytes: 1 * MiB, required: false, reason: 'Faster ticks' }),
    ];
    const modrinth = new FakeModrinth(offering({ sodium: [{ id: 's-1' }], lithium: [] }));
    modrinth.hold();
    renderConfirm([jsonReply(fabricPack(mods))], modrinth);
    await settle();
    expect(screen.getByRole('heading').textContent).toBe('Northwind');
    expect(screen.getByText('A cosy survival server')).toBeInTheDocument();
    expect(screen.getByText('mc.example:8443')).toBeInTheDocument();
    expect(screen.getByRole('status').textContent).toBe('Checking 2 mods for Minecraft 1.21.1…');
    expect(installButton()).toBeDisabled();
    expect(installButton().textContent).toBe('Install & Play');
    expect(row('Mod loader')).toBe('Fabric 0.16.5');
    expect(row('Mods')).toBe('2 (1 required)');
    expect(row('Download size')).toBe('3.0 MB');

    await settle(() => modrinth.release());
    await eventually(() =>
      expect(screen.getByRole('alert').textContent).toBe('1 incompatible modNo installation will start. Expand Mods to see what needs a host update.'),
    );
    expect(installButton()).toBeDisabled();
    expect(installButton().textContent).toBe('Resolve compatibility first');

    expect(screen.queryByRole('list', { name: 'Mods in this loadout' })).toBeNull();
    const toggle = screen.getByRole('button', { name: /2 \(1 required\)/ });
    expect(toggle).toHaveAttribute('aria-expanded', 'false');
    fireEvent.click(toggle);
    const rows = screen.getByRole('list', { name: 'Mods in this loadout' }).querySelectorAll('.modrow');
    expect([...rows].map((r) => r.querySelector('.modrow-name')?.textContent)).toEqual(['Sodium', 'Lithium']);
    expect(rows[1]!.querySelector('.modrow-tag')?.textContent).toBe('Optional');
    expect(rows[1]!.querySelector('.modrow-reason')?.textContent).toBe('Faster ticks');
    expect(rows[1]!.querySelector('.modrow-compat.bad')?.textContent).toBe('No fabric build supports Minecraft 1.21.1.');
    expect(rows[0]!.querySelector('.modrow-compat')).toBeNull();
  });

  it("an unreachable catalogue: the mod's row reads as not checked, in the mod list's own row", async () => {
    renderConfirm([jsonReply(fabricPack())], new FakeModrinth(catalogue([]), new Set(['sodium'])));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /^1/ }));
    const line = await eventually(() => screen.getByText("Could not check this mod's catalog."));
    expect(line).toHaveClass('modrow-compat', 'is-unchecked');
    expect(line.closest('.modrow')!.querySelector('.modrow-main .modrow-size')).toHaveTextContent('2.0 MB');
  });

  it('repaired builds are announced with their libraries, and a policy change runs the check again', async () => {
    const original = listed('sodium', 's-1', { title: 'Sodium' });
    const modrinth = new FakeModrinth(
      offering({ sodium: [{ id: 's-2', number: '0.6.0', dependencies: [{ projectId: 'fabric-api' }] }], 'fabric-api': [{ id: 'f-1' }] }),
    );
    const { onInstall } = renderConfirm([jsonReply(fabricPack([original]))], modrinth);
    await settle();
    await eventually(() =>
      expect(screen.getByRole('status').textContent).toBe(
        '1 compatibility fix readyTarnel selected builds made for Minecraft 1.21.1 and will add 1 required library.',
      ),
    );
    fireEvent.click(installButton());
    expect(onInstall).toHaveBeenCalled();
    // The pack's one mod, then the library its new build requires.
    expect(modrinth.versionListsAsked()).toEqual(['sodium', 'fabric-api']);

    modrinth.hold();
    forgetCatalogueAnswers();
    await settle(() => updateSettings({ modUpdatePolicy: 'loadout' }));
    await eventually(() => expect(modrinth.versionListsAsked()).toEqual(['sodium', 'fabric-api', 'sodium']));
    expect(screen.getByRole('status').textContent).toBe('Checking 1 mod for Minecraft 1.21.1…');
    await settle(() => modrinth.release());
    // Under the loadout policy the signed build is not offered any more: a blocker.
    await eventually(() => expect(screen.getByRole('alert').textContent).toMatch(/^1 incompatible mod/));
  });

  it('a failed fetch shows its message (or the fixed sentence) and "Try again" fetches once more', async () => {
    const refused = () => Promise.reject(new Error(''));
    const { server, onCancel } = renderConfirm([textReply('', 500), refused, jsonReply(vanillaPack)]);
    await settle();
    expect(screen.getByRole('heading').textContent).toBe('Could not load this loadout');
    expect(screen.getByRole('alert').textContent).toBe('Loadout manifest responded 500.');
    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
    expect(screen.getByRole('alert').textContent).toBe('Could not load this loadout.');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalled();
    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
    expect(screen.getByRole('heading').textContent).toBe('Plain');
    expect(server.sentTo(MANIFEST)).toHaveLength(3);
  });

  it('leaving the screen aborts the fetch, and its late failure changes nothing', async () => {
    const answer = deferred<Response>();
    const { server, unmount } = renderConfirm([() => answer.promise]);
    await vi.waitFor(() => expect(server.sentTo(MANIFEST)).toHaveLength(1));
    unmount();
    expect(server.sentTo(MANIFEST)[0]!.signal?.aborted).toBe(true);
    await settle(() => answer.reject(new Error('aborted')));
  });

  it('"Install to" is the data folder, shortened', async () => {
    installShell().on('data_dir', () => '/home/player/.local/share/io.tarnel-mc.TarnelLauncher').on('settings_read', () => null);
    renderConfirm([jsonReply(vanillaPack)]);
    await settle();
    await settle();
    expect(row('Install to')).toBe('home/player/…/io.tarnel-mc.TarnelLauncher');
  });
});
