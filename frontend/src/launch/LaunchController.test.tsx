// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LaunchHandle, LaunchProgress, PipelineDeps } from './adapters';
import { pageLaunchServices, type LaunchServices } from './launchRun';
import { defaultSettings } from '../instance/settings';
import { deferred, FakeShell, flushPromises, installShell, removeShell } from '../test/fakeShell';
import { manifestOf } from '../test/launchFakes';
import { LaunchController, NO_TARNEL_LINK } from './LaunchController';

const MiB = 1024 * 1024;
const game: LaunchHandle = { id: 1, pid: 2, wait: () => new Promise(() => {}), kill: async () => {} };

let loadouts = 0;

// The pipeline is in the test's hands: it reports what the test sends and ends when told. Each run
// is of its own loadout, so that no game a test left running is found by the next.
function scripted() {
  const loadoutId = `pack-${++loadouts}`;
  let report: (progress: LaunchProgress) => void = () => {};
  let spawned = deferred<LaunchHandle>();
  const runs: AbortSignal[] = [];
  const services: LaunchServices = {
    ...pageLaunchServices,
    inDesktopShell: () => true,
    acquireIdentity: async () => ({ uuid: 'u', username: 'Steve', accessToken: 't' }),
    fetchManifest: async () => manifestOf({ name: 'Skyblock' }),
    getSessionToken: async () => null,
    getSettings: defaultSettings,
    libraryChoices: () => ({ disabledMods: [], extraMods: [], modVersionOverrides: {} }),
    launcherTarget: async () => ({ os: 'linux', arch: 'x64' }),
    instanceDir: async () => '/i',
    syncGameOptions: async () => null,
    seedServerList: async () => null,
    buildPipelineDeps: (input) => ((report = input.onProgress), {} as PipelineDeps),
    runPipeline: (_ref, _deps, options) => (runs.push(options.signal!), spawned.promise),
    recordLaunch: vi.fn(),
  };
  // The playing screen's game prints nothing.
  installShell(new FakeShell().on('launch_log_tail', () => []));
  const frames: (() => void)[] = [];
  const view = (onBack = vi.fn()) =>
    render(
      <LaunchController
        tarnelOrigin="https://play.example.net"
        loadoutId={loadoutId}
        onBack={onBack}
        onNeedSignIn={() => {}}
        services={services}
        requestFrame={(callback) => frames.push(callback)}
        cancelFrame={(frame) => void (frames[frame - 1] = () => {})}
      />,
    );
  return {
    services,
    runs,
    view,
    frames,
    report: (progress: LaunchProgress) => report(progress),
    runFrames: () => act(() => frames.splice(0).forEach((frame) => frame())),
    spawned: () => spawned,
    nextSpawn: () => (spawned = deferred<LaunchHandle>()),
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
    const run = scripted();
    run.view();
    expect(screen.getByRole('heading')).toHaveTextContent('Getting things ready');
    expect(screen.getByText('Resolving this loadout…')).toBeInTheDocument();
    await act(flushPromises);
    expect(screen.getByRole('heading')).toHaveTextContent('Skyblock');
    expect(stepStates()).toEqual(['active', 'pending', 'pending', 'pending', 'pending']);

    run.report({ phase: 'download', completedBytes: 0, totalBytes: 0 });
    run.runFrames();
    // Nothing to download yet: the bar is indeterminate.
    expect(screen.queryByRole('progressbar', { name: undefined })).toHaveClass('indet');

    run.report({ phase: 'download', completedBytes: 1 * MiB, totalBytes: 40 * MiB, detail: 'libraries/a.jar' });
    run.report({ phase: 'download', completedBytes: 10 * MiB, totalBytes: 40 * MiB, detail: 'assets/objects/aa/bb' });
    expect(run.frames).toHaveLength(1);
    run.runFrames();
    expect(stepStates()).toEqual(['done', 'active', 'pending', 'pending', 'pending']);
    expect(screen.getByText('Game assets · 10 MB / 40 MB · 25%')).toBeInTheDocument();
    expect(screen.getByRole('progressbar')).toHaveAttribute('aria-valuenow', '25');

    run.report({ phase: 'spawn', completedBytes: 40 * MiB, totalBytes: 40 * MiB });
    await act(async () => run.spawned().resolve(game));
    run.runFrames();
    expect(screen.getByText('Now playing')).toBeInTheDocument();
    expect(run.services.recordLaunch).toHaveBeenCalledOnce();
  });

  it('keeps the failure screen while the downloads left go on reporting, and Try again runs anew', async () => {
    const run = scripted();
    run.view();
    await act(flushPromises);
    run.report({ phase: 'download', completedBytes: 1, totalBytes: 100, detail: 'client.jar' });
    await act(async () => run.spawned().reject('sha1 mismatch for client.jar'));
    run.report({ phase: 'download', completedBytes: 50, totalBytes: 100, detail: 'client.jar' });
    run.runFrames();
    expect(screen.getByText('Couldn’t start the game')).toBeInTheDocument();
    expect(screen.getByText('sha1 mismatch for client.jar')).toBeInTheDocument();

    run.nextSpawn();
    fireEvent.click(screen.getByRole('button', { name: /Try again/ }));
    expect(screen.getByText('Launching')).toBeInTheDocument();
    await act(flushPromises);
    expect(run.runs).toHaveLength(2);
    await act(async () => run.spawned().resolve(game));
    expect(screen.getByText('Now playing')).toBeInTheDocument();
  });

  it('Play while the game still runs shows that game, and launches anew only once it has exited', async () => {
    const run = scripted();
    const exit = deferred<number>();
    const running: LaunchHandle = { ...game, wait: () => exit.promise };
    const first = run.view();
    await act(flushPromises);
    await act(async () => run.spawned().resolve(running));
    expect(screen.getByText('Now playing')).toBeInTheDocument();
    first.unmount();

    const again = run.view();
    expect(screen.getByText('Now playing')).toBeInTheDocument();
    expect(screen.getByRole('heading')).toHaveTextContent('Skyblock');
    await act(flushPromises);
    expect(run.runs).toHaveLength(1);
    again.unmount();

    await act(async () => exit.resolve(0));
    run.nextSpawn();
    run.view();
    expect(screen.getByText('Launching')).toBeInTheDocument();
    await act(flushPromises);
    expect(run.runs).toHaveLength(2);
  });

  it('Cancel leaves, and leaving cancels the run: it shows nothing more and records nothing', async () => {
    const run = scripted();
    const onBack = vi.fn();
    const { unmount } = run.view(onBack);
    await act(flushPromises);
    run.report({ phase: 'download', completedBytes: 1, totalBytes: 100 });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onBack).toHaveBeenCalledOnce();
    unmount();
    expect(run.runs[0]!.aborted).toBe(true);
    run.spawned().resolve({ ...game, kill: vi.fn(async () => {}) });
    await flushPromises();
    expect(run.services.recordLaunch).not.toHaveBeenCalled();
  });

  it('outside the desktop app fails with its sentence', async () => {
    const run = scripted();
    run.services.inDesktopShell = () => false;
    run.view();
    await act(flushPromises);
    expect(screen.getByText('Launching is only available in the desktop app.')).toBeInTheDocument();
  });
});
