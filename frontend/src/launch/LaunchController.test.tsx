// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LaunchHandle } from './adapters';
import { deferred, FakeShell, flushPromises, installShell, removeShell } from '../test/fakeShell';
import { FakeLaunch } from '../test/fakeLaunch';
import { manifestOf } from '../test/launchFakes';
import { LaunchController, NO_TARNEL_LINK } from './LaunchController';

const MiB = 1024 * 1024;

let loadouts = 0;

// The real launch over a fake shell whose downloads wait for the test. Each run is of its own
// loadout, so that no game a test left running is found by the next.
function scripted(files: Record<string, number>, game?: () => LaunchHandle) {
  const loadoutId = `pack-${++loadouts}`;
  const tarnelOrigin = 'https://play.example.net';
  // The playing screen's game prints nothing.
  const shell = new FakeShell().on('launch_log_tail', () => []);
  const world = new FakeLaunch({ tarnelOrigin, loadoutId, manifest: manifestOf({ name: 'Skyblock' }), files }, { shell, game }).hold();
  installShell(shell);
  const frames: (() => void)[] = [];
  const view = (onBack = vi.fn()) =>
    render(
      <LaunchController
        tarnelOrigin={tarnelOrigin}
        loadoutId={loadoutId}
        onBack={onBack}
        onNeedSignIn={() => {}}
        requestFrame={(callback) => frames.push(callback)}
        cancelFrame={(frame) => void (frames[frame - 1] = () => {})}
      />,
    );
  return {
    shell,
    view,
    frames,
    /** Until the page has asked for `count` downloads in all. */
    downloading: (count: number) => act(() => shell.whenCalled('instance_fetch', count)),
    finish: (path: string) => act(async () => (world.finish(path), await flushPromises())),
    fail: (path: string, message: string) => act(async () => (world.fail(path, message), await flushPromises())),
    runs: () => shell.callsOf('instance_list').length,
    runFrames: () => act(() => frames.splice(0).forEach((frame) => frame())),
  };
}

const stepStates = () => [...document.querySelectorAll('.lstep')].map((step) => step.getAttribute('data-state'));

afterEach(() => {
  cleanup();
  removeShell();
});

describe('the launch controller', () => {
  it('without a link shows only the failure and Back to library', () => {
    const onBack = vi.fn();
    render(<LaunchController tarnelOrigin="https://x.example" loadoutId="" onBack={onBack} onNeedSignIn={() => {}} />);
    expect(screen.getByText(NO_TARNEL_LINK)).toBeInTheDocument();
    expect(screen.getAllByRole('button').map((button) => button.textContent)).toEqual(['Back to library']);
  });

  it('shows the latest progress once per frame, then the playing screen, and records the launch', async () => {
    const run = scripted({ 'client.jar': 30 * MiB, 'libraries/a.jar': 1 * MiB, 'assets/objects/aa/aabb': 9 * MiB });
    run.view();
    expect(screen.getByRole('heading')).toHaveTextContent('Getting things ready');
    expect(screen.getByText('Resolving this loadout…')).toBeInTheDocument();
    await run.downloading(3);
    expect(screen.getByRole('heading')).toHaveTextContent('Skyblock');
    expect(stepStates()).toEqual(['active', 'pending', 'pending', 'pending', 'pending']);

    await run.finish('libraries/a.jar');
    await run.finish('assets/objects/aa/aabb');
    expect(run.frames).toHaveLength(1);
    run.runFrames();
    expect(stepStates()).toEqual(['done', 'active', 'pending', 'pending', 'pending']);
    expect(screen.getByText('Game assets · 10 MB / 40 MB · 25%')).toBeInTheDocument();
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '25');

    await run.finish('client.jar');
    run.runFrames();
    expect(await screen.findByText('Now playing')).toBeInTheDocument();
    expect(run.shell.callsOf('library_write')).toHaveLength(1);
  });

  it('downloads of no known size show an indeterminate bar', async () => {
    const run = scripted({ 'client.jar': 0 });
    run.view();
    await run.downloading(1);
    run.runFrames();
    expect(stepStates()).toEqual(['done', 'active', 'pending', 'pending', 'pending']);
    expect(screen.queryByRole('progressbar', { name: undefined })).toHaveClass('indet');
  });

  it('keeps the failure screen while the downloads left go on reporting, and Try again runs anew', async () => {
    const run = scripted({ 'client.jar': 60, 'libraries/a.jar': 40 });
    run.view();
    await run.downloading(2);
    await run.fail('client.jar', 'sha1 mismatch for client.jar');
    await run.finish('libraries/a.jar');
    run.runFrames();
    expect(screen.getByText('Couldn’t start the game')).toBeInTheDocument();
    expect(screen.getByText('sha1 mismatch for client.jar')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: /Try again/ }));
    expect(screen.getByText('Launching')).toBeInTheDocument();
    await run.downloading(4);
    expect(run.runs()).toBe(2);
    await run.finish('client.jar');
    await run.finish('libraries/a.jar');
    expect(await screen.findByText('Now playing')).toBeInTheDocument();
  });

  it('Play while the game still runs shows that game, and launches anew only once it has exited', async () => {
    const exit = deferred<number>();
    const run = scripted({ 'client.jar': 100 }, () => ({ id: 7, pid: 2, wait: () => exit.promise, kill: async () => {} }));
    const first = run.view();
    await run.downloading(1);
    await run.finish('client.jar');
    expect(await screen.findByText('Now playing')).toBeInTheDocument();
    first.unmount();

    const again = run.view();
    expect(screen.getByText('Now playing')).toBeInTheDocument();
    expect(screen.getByRole('heading')).toHaveTextContent('Skyblock');
    await act(flushPromises);
    expect(run.runs()).toBe(1);
    again.unmount();

    await act(async () => (exit.resolve(0), await flushPromises()));
    run.view();
    expect(screen.getByText('Launching')).toBeInTheDocument();
    await run.downloading(2);
    expect(run.runs()).toBe(2);
  });

  it('Cancel leaves, and leaving cancels the run: it starts nothing more and records nothing', async () => {
    const run = scripted({ 'client.jar': 100 });
    const onBack = vi.fn();
    const { unmount } = run.view(onBack);
    await run.downloading(1);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onBack).toHaveBeenCalledOnce();
    unmount();
    await run.finish('client.jar');
    // The run stops at its next check: no Java runtime, no game, no library entry.
    expect(run.shell.callsOf('java_ensure')).toEqual([]);
    expect(run.shell.callsOf('launch_spawn')).toEqual([]);
    expect(run.shell.callsOf('library_write')).toEqual([]);
  });

  it('outside the desktop app fails with its sentence', async () => {
    const run = scripted({});
    removeShell();
    run.view();
    await act(flushPromises);
    expect(screen.getByText('Launching is only available in the desktop app.')).toBeInTheDocument();
  });
});
