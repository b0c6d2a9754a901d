// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LaunchHandle } from './adapters';
import { deferred, FakeShell, flushPromises, installShell, removeShell } from '../test/fakeShell';
import { LaunchFailureScreen } from './LaunchFailureScreen';
import { PlayingScreen } from './PlayingScreen';
import { useGameLog } from './useGameLog';

// A game: its exit is settled by the test; the back end's tail and events come from a fake shell,
// the frames and the clipboard are the test's.
function fakeGame(tail: string[] = []) {
  const exit = deferred<number>();
  const handle: LaunchHandle = { id: 4, pid: 40, wait: vi.fn(() => exit.promise), kill: vi.fn(() => Promise.resolve()) };
  const shell = installShell(new FakeShell().on('launch_log_tail', () => tail));
  const copied: string[] = [];
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async (text: string) => void copied.push(text) } });
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
  const emit = (id: number, line: string) => shell.emit('launch-log', { id, stream: 'stdout', line });
  const runFrames = () => act(() => vi.advanceTimersToNextFrame());
  return { handle, exit, shell, emit, runFrames, frames: () => vi.getTimerCount(), copied };
}

function show(game: ReturnType<typeof fakeGame>, props: { serverName?: string; autoJoins?: boolean } = {}) {
  const onRelaunch = vi.fn();
  const view = render(
    <PlayingScreen handle={game.handle} autoJoins={props.autoJoins ?? false} serverName={props.serverName} onBack={() => {}} onRelaunch={onRelaunch} />,
  );
  return { ...view, onRelaunch };
}

const chip = () => screen.getByTestId('session-chip').textContent;
const shownLines = (container: HTMLElement) => [...container.querySelectorAll('.log-line')].map((line) => line.textContent);

afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
});

describe('the playing screen', () => {
  it('shows the running game, then the last 600 lines of the tail followed by live lines, one flush per frame', async () => {
    const game = fakeGame(Array.from({ length: 1000 }, (_, i) => `tail ${i}`));
    const { container } = show(game, { serverName: 'Skyblock', autoJoins: true });
    expect(screen.getByText('Now playing')).toBeInTheDocument();
    expect(screen.getByRole('heading')).toHaveTextContent('Skyblock');
    expect(chip()).toBe('Running');
    expect(screen.getByRole('status')).toHaveTextContent('Minecraft is running in its own window and connects you to Skyblock automatically.');
    fireEvent.click(screen.getByRole('button', { name: 'View logs' }));
    await act(flushPromises);
    expect(shownLines(container)).toHaveLength(600);
    expect(shownLines(container)[0]).toBe('tail 400');

    game.emit(4, '[main/WARN]: one');
    game.emit(9, 'another game');
    game.emit(4, 'java.lang.RuntimeException: two');
    expect(game.frames()).toBe(1);
    game.runFrames();
    expect(shownLines(container).slice(-2)).toEqual(['[main/WARN]: one', 'java.lang.RuntimeException: two']);
    expect([...container.querySelectorAll('.log-line')].slice(-2).map((line) => line.className)).toEqual(['log-line is-warn', 'log-line is-error']);
    expect(screen.getByText(/Game log/)).toHaveTextContent('Game log · live');
  });

  it('keeps only the lines it can show while no frame comes, and still counts every line', async () => {
    const game = fakeGame(['tail']);
    const { result } = renderHook(() => useGameLog(4));
    await act(flushPromises);
    for (let i = 0; i < 5000; i++) game.emit(4, `line ${i}`);
    expect(game.frames()).toBe(1);
    game.runFrames();
    expect(result.current.lines).toHaveLength(600);
    expect(result.current.lines[0]).toBe('line 4400');
    expect(result.current.lines[599]).toBe('line 4999');
    expect(result.current.firstLine).toBe(4401);
    game.emit(4, 'next');
    game.runFrames();
    expect(result.current.lines.slice(-2)).toEqual(['line 4999', 'next']);
    expect(result.current.firstLine).toBe(4402);
  });

  it('ends with exit code 0 as a closed game without Try again', async () => {
    const game = fakeGame();
    show(game);
    await act(async () => game.exit.resolve(0));
    expect(screen.getByText('Session ended')).toBeInTheDocument();
    expect(screen.getByRole('heading')).toHaveTextContent('Minecraft closed');
    expect(chip()).toBe('Not running');
    expect(screen.queryByRole('button', { name: /Try again/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Stop game' })).toBeNull();
  });

  it('takes exit code 1 after Stop as a stop, not a crash', async () => {
    const game = fakeGame();
    show(game);
    fireEvent.click(screen.getByRole('button', { name: 'Stop game' }));
    expect(game.handle.kill).toHaveBeenCalledOnce();
    expect(screen.getByRole('button', { name: 'Stopping…' })).toBeDisabled();
    await act(async () => game.exit.resolve(1));
    expect(screen.getByRole('heading')).toHaveTextContent('Game stopped');
    expect(chip()).toBe('Not running');
    expect(screen.queryByRole('log')).toBeNull();
  });

  it('shows a crash with its code, opens the console once and offers Try again', async () => {
    const game = fakeGame(['boom']);
    const { onRelaunch } = show(game);
    await act(async () => game.exit.resolve(1));
    expect(screen.getByText('Crashed')).toBeInTheDocument();
    expect(chip()).toBe('Exited · code 1');
    expect(screen.getByRole('status')).toHaveTextContent(
      'Minecraft exited unexpectedly (code 1). The log below shows what happened. Copy it when reporting the problem.',
    );
    expect(screen.getByRole('log')).toHaveTextContent('boom');
    expect(screen.getByText(/Game log/)).toHaveTextContent(/^Game log$/);
    fireEvent.click(screen.getByRole('button', { name: 'Hide logs' }));
    expect(screen.queryByRole('log')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Try again/ }));
    expect(onRelaunch).toHaveBeenCalledOnce();
  });

  it('opens the console at a crash even after the player opened and closed it', async () => {
    const game = fakeGame(['boom']);
    show(game);
    fireEvent.click(screen.getByRole('button', { name: 'View logs' }));
    fireEvent.click(screen.getByRole('button', { name: 'Hide logs' }));
    expect(screen.queryByRole('log')).toBeNull();
    await act(async () => game.exit.resolve(1));
    expect(screen.getByRole('log')).toHaveTextContent('boom');
  });

  it('counts a failed wait as a crash with code -1', async () => {
    const game = fakeGame();
    show(game);
    await act(async () => game.exit.reject('wait: gone'));
    expect(chip()).toBe('Exited · code -1');
  });

  it('copies the back end\u2019s whole tail, shows Copied for 1600 ms, and falls back to the shown lines', async () => {
    const tail = Array.from({ length: 1000 }, (_, i) => `l${i}`);
    const game = fakeGame(tail);
    show(game);
    fireEvent.click(screen.getByRole('button', { name: 'View logs' }));
    await act(flushPromises);
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy logs' })));
    await act(flushPromises);
    expect(game.copied).toEqual([tail.join('\n')]);
    expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1600));
    expect(screen.getByRole('button', { name: 'Copy logs' })).toBeInTheDocument();

    game.shell.on('launch_log_tail', () => Promise.reject('gone'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy logs' })));
    await act(flushPromises);
    expect(game.copied[1]!.split('\n')).toHaveLength(600);
  });

  it('after it went away, drops the pending flush and undoes a late subscription', async () => {
    const game = fakeGame();
    const subscribed = deferred<() => void>();
    const undo = vi.fn();
    game.shell.listen = vi.fn(() => subscribed.promise);
    const { unmount } = show(game);
    await act(flushPromises);
    unmount();
    subscribed.resolve(undo);
    await flushPromises();
    // Both of them: the game's lines and the count of lines the back end dropped.
    expect(undo).toHaveBeenCalledTimes(2);
  });
});

describe('the failure screen', () => {
  it('shows the message, and Try again only when offered', () => {
    const retry = vi.fn();
    const { rerender } = render(<LaunchFailureScreen message="sha1 mismatch for client.jar" onBack={() => {}} onRetry={retry} />);
    expect(screen.getByText('Launch failed')).toBeInTheDocument();
    expect(screen.getByRole('heading')).toHaveTextContent('Couldn’t start the game');
    expect(screen.getByText('sha1 mismatch for client.jar')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Try again/ }));
    expect(retry).toHaveBeenCalledOnce();
    rerender(<LaunchFailureScreen message="x" onBack={() => {}} />);
    expect(screen.getAllByRole('button').map((button) => button.textContent)).toEqual(['Back to library']);
  });
});
