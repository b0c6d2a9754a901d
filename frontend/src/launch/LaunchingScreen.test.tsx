// @vitest-environment jsdom
// The launching screen's loader step while another installer of the instance holds its folder,
// and the adapter that ends the back end's wait for it when the launch is cancelled.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { deferred, FakeShell, flushPromises, installShell, removeShell } from '../test/fakeShell';
import { createLoaderInstallerAdapter, type LaunchProgress } from './adapters';
import { LaunchingScreen } from './LaunchingScreen';
import { LaunchCancelledError } from './pipeline';
import { WAITING_FOR_INSTALLER } from './launchSteps';

afterEach(() => {
  cleanup();
  removeShell();
});

const loader = (waitingForInstaller?: boolean): LaunchProgress => ({
  phase: 'loader',
  completedBytes: 10,
  totalBytes: 10,
  detail: '1.20.1-forge-47.1.0',
  ...(waitingForInstaller === undefined ? {} : { waitingForInstaller }),
});

describe('the loader step behind another installer', () => {
  it('shows its status line only while it waits', () => {
    const { rerender } = render(<LaunchingScreen serverName="Skyblock" progress={loader(true)} onBack={() => {}} />);
    const step = screen.getByText('Mod loader').closest('li')!;
    expect(step.dataset.state).toBe('active');
    expect(step.textContent).toContain(WAITING_FOR_INSTALLER);
    expect(screen.getAllByText(WAITING_FOR_INSTALLER)).toHaveLength(1);
    rerender(<LaunchingScreen serverName="Skyblock" progress={loader()} onBack={() => {}} />);
    expect(screen.queryByText(WAITING_FOR_INSTALLER)).toBeNull();
    rerender(<LaunchingScreen serverName="Skyblock" progress={{ ...loader(true), phase: 'spawn' }} onBack={() => {}} />);
    expect(screen.queryByText(WAITING_FOR_INSTALLER)).toBeNull();
  });

  it('a cancel tells the back end to end the wait of that loadout', async () => {
    const answer = deferred();
    const shell = new FakeShell().on('loader_install', () => answer.promise).on('loader_install_cancel', () => null);
    installShell(shell);
    const controller = new AbortController();
    const spec = {} as Parameters<ReturnType<typeof createLoaderInstallerAdapter>['install']>[0]['spec'];
    const install = createLoaderInstallerAdapter('pack').install({ javaPath: '/java', spec, signal: controller.signal });
    await flushPromises();
    controller.abort();
    answer.reject('the launch was cancelled');
    await expect(install).rejects.toThrow('the launch was cancelled');
    expect(shell.calls.map((call) => call.cmd)).toEqual(['loader_install', 'loader_install_cancel']);
    expect(shell.calls[1]!.args).toEqual({ loadoutId: 'pack' });
  });

  it('a launch cancelled before the install starts none: no abort event would reach a call started then', async () => {
    const shell = new FakeShell().on('loader_install', () => ({ id: 'forge', mainClass: 'm' })).on('loader_install_cancel', () => null);
    installShell(shell);
    const controller = new AbortController();
    controller.abort();
    const spec = {} as Parameters<ReturnType<typeof createLoaderInstallerAdapter>['install']>[0]['spec'];
    await expect(createLoaderInstallerAdapter('pack').install({ javaPath: '/java', spec, signal: controller.signal })).rejects.toBeInstanceOf(
      LaunchCancelledError,
    );
    expect(shell.calls).toEqual([]);
  });
});
