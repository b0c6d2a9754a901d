// @vitest-environment jsdom
// The confirm screen over the real back end and fetch bridge (the command test driver): the
// members-only server's manifest (linking on its refusal), the compatibility check against the
// fake Modrinth and the real data folder.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { catalogue, serveCatalogue } from '../../../tests/fakes/services/modules/modrinth.mjs';
import { resetSessionCacheForTests } from '../directory/serverLink';
import { updateSettings } from '../instance/stores';
import { findTestDriver } from '../test/driverShell';
import { signInThroughDriver, useDriverWithFakes } from '../test/driverWithFakes';
import { ConfirmScreen } from './ConfirmScreen';

const driver = findTestDriver();
// The page's providers wait for each answer as long as the tests do.
vi.mock('../instance/catalogue/providers', async (real) => (await import('../test/patientProviders')).patientProviders(real));
const MEMBERS = 'https://members.quorl-fake.net';
const MANIFEST = { method: 'GET', host: 'members.quorl-fake.net', path: '/i/members-pack/manifest.json*' } as const;

describe.skipIf(!driver)('the confirm screen through the real back end', () => {
  const run = useDriverWithFakes(driver!, ['microsoft', 'home', 'modrinth']);
  beforeEach(async () => {
    resetSessionCacheForTests();
    await signInThroughDriver();
  });
  afterEach(() => {
    cleanup();
    updateSettings({ modUpdatePolicy: 'compatible' });
  });

  it('links, shows the members pack with its mod update ready, and installs', async () => {
    serveCatalogue(run.fake, catalogue([{ id: 'P7dR8mSH', slug: 'fabric-api', versions: [{ id: 'v2', number: '0.101.0' }, { id: 'v1', number: '0.100.0' }] }]));
    updateSettings({ modUpdatePolicy: 'latest' });
    const onInstall = vi.fn();
    render(<ConfirmScreen loadoutId="members-pack" tarnelOrigin={MEMBERS} onInstall={onInstall} onCancel={() => undefined} />);
    expect(screen.getByRole('status').textContent).toBe('Resolving this loadout from members.quorl-fake.net…');
    await waitFor(() => expect(screen.getByRole('heading').textContent).toBe('Members pack'), { timeout: 30000 });
    await waitFor(() => expect(screen.getByRole('status').textContent).toMatch(/^1 mod update ready/), { timeout: 30000 });
    const installTo = [...document.querySelectorAll('.cf-row')].find((row) => row.textContent?.startsWith('Install to'));
    await waitFor(() => expect(installTo?.textContent).toMatch(/io\.tarnel-mc\.TarnelLauncher$/));
    fireEvent.click(screen.getByRole('button', { name: 'Install & Play' }));
    expect(onInstall).toHaveBeenCalledTimes(1);
    expect(run.fake.requests({ path: '/auth/launcher/session' })).toHaveLength(1);
  });

  it("shows the server's refusal and fetches again on \"Try again\"", async () => {
    run.fake.route({ ...MANIFEST, times: 1 }, () => ({ status: 500, json: {} }));
    render(<ConfirmScreen loadoutId="members-pack" tarnelOrigin={MEMBERS} onInstall={() => undefined} onCancel={() => undefined} />);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Loadout manifest responded 500.'), { timeout: 30000 });
    expect(screen.getByRole('heading').textContent).toBe('Could not load this loadout');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(screen.getByRole('heading').textContent).toBe('Members pack'), { timeout: 30000 });
  });
});
