// Suite hooks for tests that run page code over the real back end (the command test driver) and
// its fetch bridge, against the fake outside services: one fake server for the suite, a fresh
// driver with its own home folder for each test, installed as the page's bridge.
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { startFakeServices, type FakeServices } from '../../../tests/fakes/services/server.mjs';
import { call } from '../shell/commands';
import { DriverShell, makeHome, removeHome } from './driverShell';
import { removeShell } from './fakeShell';

export type DriverWithFakes = {
  readonly fake: FakeServices;
  readonly shell: DriverShell;
  readonly home: string;
  /** Another driver on the same home folder, installed as the bridge: the page loaded again. */
  reopen(): DriverShell;
};

// Starting the fake services makes their certificates: slow on a loaded machine.
const START_TIMEOUT_MS = 120_000;

/** A test in Node's environment has no window: a bare one carries the bridge. */
function installBridge(shell: DriverShell): void {
  if (typeof window === 'undefined') Object.defineProperty(globalThis, 'window', { value: {}, configurable: true });
  window.__TARNEL__ = shell;
}

/** `modules` and `hosts`: the fake services' modules and the extra host names they answer for. */
export function useDriverWithFakes(driver: string, modules: string[] = [], hosts: string[] = []): DriverWithFakes {
  let fake: FakeServices | undefined;
  let shells: DriverShell[] = [];
  let home = '';

  const open = () => {
    const shell = new DriverShell(driver, home, fake!.environment);
    shells.push(shell);
    installBridge(shell);
    return shell;
  };

  beforeAll(async () => {
    fake = await startFakeServices({ modules, hosts });
  }, START_TIMEOUT_MS);
  afterAll(async () => {
    await fake?.close();
  });
  beforeEach(() => {
    fake!.reset();
    home = makeHome();
    shells = [];
    open();
  });
  afterEach(async () => {
    removeShell();
    await Promise.all(shells.map((shell) => shell.close()));
    removeHome(home);
  });

  return {
    get fake() {
      return fake!;
    },
    get shell() {
      return shells[shells.length - 1]!;
    },
    get home() {
      return home;
    },
    reopen: open,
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
