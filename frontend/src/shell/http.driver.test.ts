// @vitest-environment jsdom
// The page's fetch through the real fetch bridge (hosted by the command test driver) against the
// fake services on loopback: the product's URLs, https and scope, with the test hooks routing.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startFakeServices, type FakeServices } from '../../../tests/fakes/services/server.mjs';
import { DriverShell, findTestDriver, makeHome, removeHome } from '../test/driverShell';
import { removeShell } from '../test/fakeShell';
import { fetch } from './http';

const driver = findTestDriver();

describe.skipIf(!driver)('page fetch through the real bridge', () => {
  let fake: FakeServices;
  let home: string;
  let shell: DriverShell;

  beforeAll(async () => {
    fake = await startFakeServices();
  });
  afterAll(async () => {
    await fake.close();
  });
  beforeEach(() => {
    fake.reset();
    home = makeHome();
    shell = new DriverShell(driver!, home, fake.environment);
    window.__TARNEL__ = shell;
  });
  afterEach(async () => {
    removeShell();
    await shell.close();
    removeHome(home);
  });

  it('reaches a scoped host with its headers and body, and reads the reply', async () => {
    fake.route({ method: 'POST', host: 'api.modrinth.com', path: '/v2/echo?x=1' }, (request) => ({
      status: 201,
      headers: { 'x-ratelimit-remaining': '299' },
      json: { got: request.json, agent: request.headers['user-agent'] ?? null },
    }));
    const reply = await fetch('https://api.modrinth.com/v2/echo?x=1', {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'user-agent': 'tarnel-test' },
      body: JSON.stringify({ hello: 'world' }),
    });
    expect(reply.status).toBe(201);
    expect(reply.headers.get('x-ratelimit-remaining')).toBe('299');
    expect(await reply.json()).toEqual({ got: { hello: 'world' }, agent: 'tarnel-test' });
    expect(fake.requests({ host: 'api.modrinth.com' })).toHaveLength(1);
  });

  it('refuses a host outside the scope before anything is sent', async () => {
    await expect(fetch('https://cdn.modrinth.com/data/x.jar')).rejects.toThrow(/url not allowed on the configured scope/);
    expect(fake.requests()).toHaveLength(0);
  });
});
