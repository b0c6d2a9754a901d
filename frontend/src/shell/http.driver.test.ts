// @vitest-environment jsdom
// The page's fetch through the real fetch bridge (hosted by the command test driver) against the
// fake services on loopback: the product's URLs, https and scope, with the test hooks routing.
import { describe, expect, it } from 'vitest';
import { findTestDriver } from '../test/driverShell';
import { useDriverWithFakes } from '../test/driverWithFakes';
import { fetch } from './http';

const driver = findTestDriver();

describe.skipIf(!driver)('page fetch through the real bridge', () => {
  const run = useDriverWithFakes(driver!);

  it('reaches a scoped host with its headers and body, and reads the reply', async () => {
    run.fake.route({ method: 'POST', host: 'api.modrinth.com', path: '/v2/echo?x=1' }, (request) => ({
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
    expect(run.fake.requests({ host: 'api.modrinth.com' })).toHaveLength(1);
  });

  it('refuses a host outside the scope before anything is sent', async () => {
    await expect(fetch('https://cdn.modrinth.com/data/x.jar')).rejects.toThrow(/url not allowed on the configured scope/);
    expect(run.fake.requests()).toHaveLength(0);
  });
});
