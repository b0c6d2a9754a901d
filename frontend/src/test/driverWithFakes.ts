// Suite hooks for tests that run page code over the real back end (the command test driver) and
// its fetch bridge, against the fake outside services: one fake server for the suite, a fresh
// driver with its own home folder for each test, installed as the page's bridge.
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { startFakeServices, type FakeServices } from '../../../tests/fakes/services/server.mjs';
import { call } from '../shell/commands';
import { DriverShell, makeHome, removeHome } from './driverShell';
import { removeShell } from './fakeShell';

export type DriverWithFakes = { readonly fake: FakeServices; readonly shell: DriverShell };

export function useDriverWithFakes(driver: string, modules: string[]): DriverWithFakes {
  let fake: FakeServices | undefined;
  let shell: DriverShell | undefined;
  let home = '';

  beforeAll(async () => {
    fake = await startFakeServices({ modules });
  });
  afterAll(async () => {
    await fake?.close();
  });
  beforeEach(() => {
    fake!.reset();
    home = makeHome();
    shell = new DriverShell(driver, home, fake!.environment);
    window.__TARNEL__ = shell;
  });
  afterEach(async () => {
    removeShell();
    await shell?.close();
    removeHome(home);
  });

  return {
    get fake() {
      return fake!;
    },
    get shell() {
      return shell!;
    },
  };
}

/** Stores a refresh token in the driver's credential store through the real device-code commands. */
export async function signInThroughDriver(): Promise<void> {
  const args = { clientId: 'client', scope: 'XboxLive.signin offline_access' };
  await call('auth_device_start', args);
  for (let poll = 0; poll < 5; poll += 1) {
    if ((await call('auth_device_poll', { clientId: 'client' })).status === 'complete') return;
  }
  throw new Error('the fake sign-in never completed');
}
