// The "launching" screen: one launch run at a time, its progress at most once per frame, then
// the playing screen or the failure screen.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { LaunchHandle, LaunchProgress } from './adapters';
import { LAUNCH_FAILED, runLaunch } from './launchRun';
import { LaunchFailureScreen } from './LaunchFailureScreen';
import { LaunchingScreen } from './LaunchingScreen';
import { PlayingScreen } from './PlayingScreen';
import { pageRunningGames, type RunningGame } from './runningGames';
import { messageOf } from '../lib/failure';

export const NO_TARNEL_LINK = 'This server has no Tarnel link to launch from. Open it on the web to install.';

export type LaunchControllerProps = {
  tarnelOrigin?: string | null;
  loadoutId?: string | null;
  onBack: () => void;
  onNeedSignIn: () => void;
  requestFrame?: (callback: () => void) => number;
  cancelFrame?: (frame: number) => void;
};

type Status =
  | { kind: 'running'; progress: LaunchProgress | null }
  | { kind: 'playing'; handle: LaunchHandle }
  | { kind: 'error'; message: string };

type Server = { name: string; autoJoins: boolean };

export function LaunchController(props: LaunchControllerProps) {
  if (!props.tarnelOrigin || !props.loadoutId) return <LaunchFailureScreen message={NO_TARNEL_LINK} onBack={props.onBack} />;
  return <LaunchRun {...props} tarnelOrigin={props.tarnelOrigin} loadoutId={props.loadoutId} />;
}

type RunProps = LaunchControllerProps & { tarnelOrigin: string; loadoutId: string };

// A game of this loadout that still runs is shown instead of a second launch. Try again remounts
// the attempt: a fresh status, and a new run.
function LaunchRun(props: RunProps) {
  const [running, setRunning] = useState(() => pageRunningGames.of(props.loadoutId));
  const [retry, setRetry] = useState(0);
  const tryAgain = () => {
    setRunning(null);
    setRetry((count) => count + 1);
  };
  if (running) return <RunningGameScreen game={running} onBack={props.onBack} onRetry={tryAgain} />;
  return <LaunchAttempt key={`${props.tarnelOrigin}\n${props.loadoutId}\n${retry}`} {...props} onRetry={tryAgain} />;
}

type RunningGameProps = { game: RunningGame; onBack: () => void; onRetry: () => void };

function RunningGameScreen({ game, onBack, onRetry }: RunningGameProps) {
  return (
    <PlayingScreen
      serverName={game.serverName}
      autoJoins={game.autoJoins}
      handle={game.handle}
      onBack={onBack}
      onRelaunch={onRetry}
    />
  );
}

function LaunchAttempt({
  tarnelOrigin,
  loadoutId,
  onBack,
  onNeedSignIn,
  onRetry,
  requestFrame = (callback) => requestAnimationFrame(callback),
  cancelFrame = (frame) => cancelAnimationFrame(frame),
}: RunProps & { onRetry: () => void }) {
  const [status, setStatus] = useState<Status>({ kind: 'running', progress: null });
  const [server, setServer] = useState<Server | null>(null);
  // The latest callbacks: the run starts once per attempt, whatever the parent passes later.
  const latest = useRef({ onNeedSignIn, requestFrame, cancelFrame });
  useLayoutEffect(() => {
    latest.current = { onNeedSignIn, requestFrame, cancelFrame };
  });

  useEffect(() => {
    const { requestFrame: frameOf, cancelFrame: dropFrame } = latest.current;
    let found: Server | null = null;
    const controller = new AbortController();
    let finished = false;
    let latestProgress: LaunchProgress | null = null;
    let frame: number | null = null;

    const showProgress = () => {
      frame = null;
      if (!finished && !controller.signal.aborted) setStatus({ kind: 'running', progress: latestProgress });
    };
    const finish = () => {
      finished = true;
      if (frame !== null) dropFrame(frame);
      frame = null;
    };

    runLaunch(
      { tarnelOrigin, loadoutId },
      {
        signal: controller.signal,
        onProgress: (progress) => {
          if (finished || controller.signal.aborted) return;
          latestProgress = progress;
          if (frame === null) frame = frameOf(showProgress);
        },
        onServer: (named) => {
          found = named;
          setServer(named);
        },
        onNeedSignIn: () => latest.current.onNeedSignIn(),
      },
    ).then(
      (outcome) => {
        finish();
        if (outcome.kind !== 'playing') return;
        // A game that started is the loadout's even when the player has already left this screen.
        pageRunningGames.add(loadoutId, { handle: outcome.handle, serverName: found?.name ?? null, autoJoins: found?.autoJoins ?? false });
        if (!controller.signal.aborted) setStatus({ kind: 'playing', handle: outcome.handle });
      },
      (failure: unknown) => {
        finish();
        if (!controller.signal.aborted) setStatus({ kind: 'error', message: messageOf(failure, LAUNCH_FAILED) });
      },
    );
    return () => {
      controller.abort();
      finish();
    };
  }, [tarnelOrigin, loadoutId]);

  if (status.kind === 'error') return <LaunchFailureScreen message={status.message} onBack={onBack} onRetry={onRetry} />;
  if (status.kind === 'playing') {
    const game = { handle: status.handle, serverName: server?.name ?? null, autoJoins: server?.autoJoins ?? false };
    return <RunningGameScreen game={game} onBack={onBack} onRetry={onRetry} />;
  }
  return <LaunchingScreen serverName={server?.name ?? null} progress={status.progress} onBack={onBack} />;
}
