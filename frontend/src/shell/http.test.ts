// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetch } from './http';
import { deferred, FakeShell, installShell, removeShell } from '../test/fakeShell';

afterEach(removeShell);

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

// A back end that answers every request with `status` and the body given in chunks.
function httpShell(status: number, chunks: string[], headers: [string, string][] = [['content-type', 'application/json']]) {
  const shell = new FakeShell();
  let read = 0;
  shell
    .on('plugin:http|fetch', () => 7)
    .on('plugin:http|fetch_send', () => ({ status, statusText: 'Created', url: 'https://mc.example.org/i/x/final', headers, rid: 7 }))
    .on('plugin:http|fetch_read_body', () => {
      const data = chunks[read] ?? '';
      read += 1;
      return { data: b64(data), done: read >= chunks.length };
    })
    .on('plugin:http|fetch_cancel', () => null)
    .on('plugin:http|fetch_cancel_body', () => null);
  return shell;
}

describe('fetch through the shell', () => {
  it('answers a standard Response from the bridge answer and every body chunk', async () => {
    installShell(httpShell(201, ['{"id":', '"x"}']));
    const response = await fetch('https://mc.example.org/i/x/manifest.json');
    expect(response.status).toBe(201);
    expect(response.ok).toBe(true);
    expect(response.statusText).toBe('Created');
    expect(response.url).toBe('https://mc.example.org/i/x/final');
    expect(response.headers.get('Content-Type')).toBe('application/json');
    expect(await response.json()).toEqual({ id: 'x' });
  });

  it('sends method, headers and the body with fetch default content types', async () => {
    const shell = installShell(httpShell(200, ['']));
    await fetch('https://mc.example.org/auth/launcher/session', {
      method: 'POST',
      headers: { Authorization: 'Bearer t' },
      body: JSON.stringify({ a: 1 }),
    });
    await fetch(new URL('https://mc.example.org/auth/launcher/start'), {
      method: 'POST',
      body: new URLSearchParams({ code: 'a b' }),
      maxRedirections: 3,
    });
    const [first, second] = shell.callsOf('plugin:http|fetch').map((c) => (c.args as { clientConfig: Record<string, unknown> }).clientConfig);
    expect(first).toEqual({
      method: 'POST',
      url: 'https://mc.example.org/auth/launcher/session',
      headers: [['authorization', 'Bearer t'], ['content-type', 'text/plain;charset=UTF-8']],
      data: b64('{"a":1}'),
    });
    expect(second!.data).toBe(b64('code=a+b'));
    expect(second!.headers).toEqual([['content-type', 'application/x-www-form-urlencoded;charset=UTF-8']]);
    expect(second!.maxRedirections).toBe(3);
  });

  it('gives binary bodies back byte for byte and keeps non-2xx statuses', async () => {
    const shell = installShell(httpShell(404, []));
    const bytes = new Uint8Array([0, 255, 128, 10]);
    shell.on('plugin:http|fetch_read_body', () => ({ data: btoa(String.fromCharCode(...bytes)), done: true }));
    const response = await fetch('https://mc.example.org/i/x/missing');
    expect(response.ok).toBe(false);
    expect(response.status).toBe(404);
    expect(new Uint8Array(await response.arrayBuffer())).toEqual(bytes);
  });

  it('rejects with the back end message, such as a scope refusal', async () => {
    const shell = installShell(new FakeShell());
    shell.on('plugin:http|fetch', () => {
      throw 'url not allowed on the configured scope: https://cdn.modrinth.com/x.jar';
    });
    await expect(fetch('https://cdn.modrinth.com/x.jar')).rejects.toMatchObject({
      command: 'plugin:http|fetch',
      message: 'url not allowed on the configured scope: https://cdn.modrinth.com/x.jar',
    });
  });

  it('cancels the request when the signal aborts while it is on its way', async () => {
    const shell = installShell(httpShell(200, ['late']));
    const sent = deferred<unknown>();
    shell.on('plugin:http|fetch_send', () => sent.promise);
    shell.on('plugin:http|fetch_cancel', () => {
      sent.reject('request canceled');
      return null;
    });
    const controller = new AbortController();
    const pending = fetch('https://mc.example.org/i/x/slow', { signal: controller.signal });
    await vi.waitFor(() => expect(shell.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.callsOf('plugin:http|fetch_cancel')[0]!.args).toEqual({ rid: 7 });
  });

  it('does not call the back end for a signal that is already aborted', async () => {
    const shell = installShell(httpShell(200, ['x']));
    const controller = new AbortController();
    controller.abort();
    await expect(fetch('https://mc.example.org/i/x', { signal: controller.signal })).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.calls).toHaveLength(0);
  });

  it('uses the page fetch outside the shell', async () => {
    const own = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('preview'));
    const response = await fetch('https://mc.example.org/i/x');
    expect(await response.text()).toBe('preview');
    expect(own).toHaveBeenCalledOnce();
  });
});
