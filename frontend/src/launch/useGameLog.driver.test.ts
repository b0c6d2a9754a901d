// @vitest-environment jsdom
// The playing screen's log over the real back end (the command test driver): a game that prints
// repeated and blank lines while the page joins its tail to its events.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { act, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { call } from '../shell/commands';
import { DriverShell, findTestDriver, makeHome, removeHome } from '../test/driverShell';
import { useGameLog, type GameLogAdapters } from './useGameLog';

const driver = findTestDriver();

describe.skipIf(!driver)('the game log over the real back end', () => {
  let shell: DriverShell | null = null;
  let home = '';
  afterEach(async () => {
    delete window.__TARNEL__;
    await shell?.close();
    removeHome(home);
  });

  it('shows every line of the log file once, repeated and blank lines included', async () => {
    home = makeHome();
    shell = new DriverShell(driver!, home);
    window.__TARNEL__ = shell;
    // 500 lines, fewer than the console keeps: whenever the tail is taken, the console ends up
    // with exactly what the log file holds.
    const script = 'i=0; while [ $i -lt 125 ]; do echo x; echo; echo x; echo ""; i=$((i+1)); done';
    const started = await call('launch_spawn', {
      spec: { javaPath: '/bin/sh', mainClass: 'game', classpath: [], jvmArgs: ['-c', script], gameArgs: [], gameDir: home },
    });
    // Frames come at once: the test is about the order of lines, not their timing.
    const adapters: GameLogAdapters = {
      logTail: (id) => call('launch_log_tail', { id }),
      listen: (event, handler) => shell!.listen(event, handler as never),
      requestFrame: (callback) => setTimeout(callback, 0) as unknown as number,
      cancelFrame: (frame) => clearTimeout(frame),
    };
    const { result } = renderHook(() => useGameLog(started.id, adapters));
    expect(await call('launch_wait', { id: started.id })).toBe(0);
    // The game's exit can be answered before the readers of its output have written its last
    // lines (on a loaded machine, any of them): wait for the log file to hold them all.
    const readLog = () => readFileSync(path.join(home, 'logs', 'tarnel-launcher.log'), 'utf8').split('\n').slice(0, -1);
    await waitFor(() => expect(readLog()).toHaveLength(500), { timeout: 60_000 });
    const file = readLog();
    await waitFor(() => expect(result.current.lines).toHaveLength(500), { timeout: 60_000 });
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(result.current.lines).toEqual(file);
  }, 150_000);
});
