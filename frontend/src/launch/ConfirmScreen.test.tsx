// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { LoadoutRef } from '../directory/playLinks';
import { updateSettings } from '../instance/stores';
import { manifest, modEntry } from '../test/records';
import { deferred, flushPromises, installShell, removeShell } from '../test/fakeShell';
import { fakeRegistry } from '../test/fakeRegistry';
import { ConfirmScreen } from './ConfirmScreen';

const ORIGIN = 'https://mc.example:8443';
const MiB = 1024 * 1024;
const fabricPack = (mods = [modEntry('sodium', 's-1', { title: 'Sodium', fileSizeBytes: 2 * MiB })]): LoadoutManifest =>
  manifest({ name: 'Northwind', summary: 'A cosy survival server', mods });
const vanillaPack: LoadoutManifest = { ...fabricPack([]), name: 'Plain', summary: null, loader: 'vanilla', loaderVersion: '' };

async function settle(action: () => void = () => undefined) {
  await act(async () => {
    action();
    await flushPromises();
  });
}

function renderConfirm(fetchManifest: (ref: LoadoutRef, signal: AbortSignal) => Promise<LoadoutManifest>, providers = fakeRegistry({}).providers) {
  const onInstall = vi.fn();
  const onCancel = vi.fn();
  const view = render(
    <ConfirmScreen loadoutId="pack" tarnelOrigin={ORIGIN} onInstall={onInstall} onCancel={onCancel} fetchManifest={fetchManifest} providers={providers} />,
  );
  return { ...view, onInstall, onCancel };
}

const installButton = () => screen.getByRole('button', { name: /Install & Play|Resolve compatibility first/ });
const row = (label: string) => [...document.querySelectorAll('.cf-row')].find((r) => r.querySelector('dt')?.textContent === label)?.querySelector('dd')?.textContent;

// jsdom draws no canvas: the globe beside the details finds no context and paints nothing.
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  removeShell();
  updateSettings({ modUpdatePolicy: 'compatible' });
});

describe('ConfirmScreen', () => {
  it('without a link shows "Nothing to install" and fetches nothing', () => {
    const fetchManifest = vi.fn();
    const onCancel = vi.fn();
    const { container } = render(<ConfirmScreen loadoutId="" tarnelOrigin={ORIGIN} onInstall={() => undefined} onCancel={onCancel} fetchManifest={fetchManifest} />);
    expect(container.querySelector('.flow.flow-confirm .fl-eyebrow')?.textContent).toBe('Joining via Tarnel');
    expect(screen.getByRole('heading').textContent).toBe('Nothing to install');
    expect(screen.getByText('This server has no Tarnel link to resolve. Open it on the web to install and join.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Back to library' }));
    expect(onCancel).toHaveBeenCalled();
    expect(fetchManifest).not.toHaveBeenCalled();
  });

  it('a vanilla loadout: no mods, no banner, 0 MB and an enabled "Install & Play"', async () => {
    const { onInstall, onCancel, container } = renderConfirm(async () => vanillaPack);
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
      modEntry('sodium', 's-1', { title: 'Sodium', fileSizeBytes: 2 * MiB }),
      modEntry('lithium', 'l-1', { title: 'Lithium', fileSizeBytes: 1 * MiB, required: false, reason: 'Faster ticks' }),
    ];
    const fake = fakeRegistry({ lithium: [] }, { hold: true });
    renderConfirm(async () => fabricPack(mods), fake.providers);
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

    await settle(() => fake.release());
    expect(screen.getByRole('alert').textContent).toBe('1 incompatible modNo installation will start. Expand Mods to see what needs a host update.');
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
    const fake = fakeRegistry({ sodium: 'fail' });
    renderConfirm(async () => fabricPack(), fake.providers);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: /^1/ }));
    const line = screen.getByText("Could not check this mod's catalog.");
    expect(line).toHaveClass('modrow-compat', 'is-unchecked');
    expect(line.closest('.modrow')!.querySelector('.modrow-main .modrow-size')).toHaveTextContent('2.0 MB');
  });

  it('repaired builds are announced with their libraries, and a policy change runs the check again', async () => {
    const original = modEntry('sodium', 's-1', { title: 'Sodium' });
    const fixed = { ...original, versionId: 's-2', versionNumber: '0.6.0' };
    const fake = fakeRegistry({ sodium: [fixed] }, { dependencies: [modEntry('fabric-api', 'f-1')] });
    const { onInstall } = renderConfirm(async () => fabricPack([original]), fake.providers);
    await settle();
    await settle();
    expect(screen.getByRole('status').textContent).toBe(
      '1 compatibility fix readyTarnel selected builds made for Minecraft 1.21.1 and will add 1 required library.',
    );
    fireEvent.click(installButton());
    expect(onInstall).toHaveBeenCalled();
    expect(fake.asked).toEqual(['sodium']);

    fake.holdAgain();
    await settle(() => updateSettings({ modUpdatePolicy: 'loadout' }));
    expect(fake.asked).toEqual(['sodium', 'sodium']);
    expect(screen.getByRole('status').textContent).toBe('Checking 1 mod for Minecraft 1.21.1…');
    await settle(() => fake.release());
    // Under the loadout policy the signed build is not offered any more: a blocker.
    expect(screen.getByRole('alert').textContent).toMatch(/^1 incompatible mod/);
  });

  it('a failed fetch shows its message (or the fixed sentence) and "Try again" fetches once more', async () => {
    let attempt = 0;
    const fetchManifest = vi.fn(async () => {
      attempt += 1;
      if (attempt === 1) throw new Error('Loadout manifest responded 500.');
      if (attempt === 2) throw new Error('');
      return vanillaPack;
    });
    const { onCancel } = renderConfirm(fetchManifest);
    await settle();
    expect(screen.getByRole('heading').textContent).toBe('Could not load this loadout');
    expect(screen.getByRole('alert').textContent).toBe('Loadout manifest responded 500.');
    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
    expect(screen.getByRole('alert').textContent).toBe('Could not load this loadout.');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onCancel).toHaveBeenCalled();
    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Try again' })));
    expect(screen.getByRole('heading').textContent).toBe('Plain');
    expect(fetchManifest.mock.calls.map((call) => (call as unknown[])[0])).toEqual(Array(3).fill({ tarnelOrigin: ORIGIN, loadoutId: 'pack' }));
  });

  it('leaving the screen aborts the fetch, and its late failure changes nothing', async () => {
    const answer = deferred<LoadoutManifest>();
    let signal: AbortSignal | undefined;
    const { unmount } = renderConfirm((_, s) => {
      signal = s;
      return answer.promise;
    });
    unmount();
    expect(signal?.aborted).toBe(true);
    await settle(() => answer.reject(new Error('aborted')));
  });

  it('"Install to" is the data folder, shortened', async () => {
    installShell().on('data_dir', () => '/home/player/.local/share/io.tarnel-mc.TarnelLauncher').on('settings_read', () => null);
    renderConfirm(async () => vanillaPack);
    await settle();
    await settle();
    expect(row('Install to')).toBe('home/player/…/io.tarnel-mc.TarnelLauncher');
  });
});
