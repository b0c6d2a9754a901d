// The "launching" screen: one launch run at a time, its progress at most once per frame, then
// the playing screen or the failure screen.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { LaunchHandle, LaunchProgress } from '../launch/adapters';
import { launchFailureMessage, pageLaunchServices, runLaunch, type LaunchServices } from '../launch/launchRun';
import { LaunchFailureScreen } from './LaunchFailureScreen';
import { LaunchingScreen } from './LaunchingScreen';
import { pagePlayingAdapters, PlayingScreen, type PlayingAdapters } from './PlayingScreen';

export const NO_TARNEL_LINK = 'This server has no Tarnel link to launch from. Open it on the web to install.';

export type LaunchControllerProps = {
  tarnelOrigin?: string | null;
  loadoutId?: string | null;
  onBack: () => void;
  onNeedSignIn: () => void;
  services?: LaunchServices;
  playingAdapters?: PlayingAdapters;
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

// Try again remounts the attempt: a fresh status, and a new run.
function LaunchRun(props: RunProps) {
  const [retry, setRetry] = useState(0);
  const tryAgain = () => setRetry((count) => count + 1);
  return <LaunchAttempt key={`${props.tarnelOrigin}\n${props.loadoutId}\n${retry}`} {...props} onRetry={tryAgain} />;
}

function LaunchAttempt({
  tarnelOrigin,
  loadoutId,
  onBack,
  onNeedSignIn,
  onRetry,
  services = pageLaunchServices,
  playingAdapters = pagePlayingAdapters,
  requestFrame = (callback) => requestAnimationFrame(callback),
  cancelFrame = (frame) => cancelAnimationFrame(frame),
}: RunProps & { onRetry: () => void }) {
  const [status, setStatus] = useState<Status>({ kind: 'running', progress: null });
  const [server, setServer] = useState<Server | null>(null);
  // The latest callbacks: the run starts once per attempt, whatever the parent passes later.
  const latest = useRef({ onNeedSignIn, services, requestFrame, cancelFrame });
  useLayoutEffect(() => {
    latest.current = { onNeedSignIn, services, requestFrame, cancelFrame };
  });

  useEffect(() => {
    const { services: runServices, requestFrame: frameOf, cancelFrame: dropFrame } = latest.current;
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
        onServer: (found) => setServer(found),
        onNeedSignIn: () => latest.current.onNeedSignIn(),
      },
      runServices,
    ).then(
      (outcome) => {
        finish();
        if (outcome.kind === 'playing' && !controller.signal.aborted) setStatus({ kind: 'playing', handle: outcome.handle });
      },
      (failure: unknown) => {
        finish();
        if (!controller.signal.aborted) setStatus({ kind: 'error', message: launchFailureMessage(failure) });
      },
    );
    return () => {
      controller.abort();
      finish();
    };
  }, [tarnelOrigin, loadoutId]);

  if (status.kind === 'error') return <LaunchFailureScreen message={status.message} onBack={onBack} onRetry={onRetry} />;
  if (status.kind === 'playing') {
    return (
      <PlayingScreen
        serverName={server?.name ?? null}
        autoJoins={server?.autoJoins ?? false}
        handle={status.handle}
        onBack={onBack}
        onRelaunch={onRetry}
        adapters={playingAdapters}
      />
    );
  }
  return <LaunchingScreen serverName={server?.name ?? null} progress={status.progress} onBack={onBack} />;
}
