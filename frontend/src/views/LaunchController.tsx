// The "launching" screen: one launch run at a time, its progress at most once per frame, then
// the playing screen or the failure screen.
import { useEffect, useRef, useState } from 'react';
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

function LaunchRun({
  tarnelOrigin,
  loadoutId,
  onBack,
  onNeedSignIn,
  services = pageLaunchServices,
  playingAdapters = pagePlayingAdapters,
  requestFrame = (callback) => requestAnimationFrame(callback),
  cancelFrame = (frame) => cancelAnimationFrame(frame),
}: LaunchControllerProps & { tarnelOrigin: string; loadoutId: string }) {
  const [status, setStatus] = useState<Status>({ kind: 'running', progress: null });
  const [server, setServer] = useState<Server | null>(null);
  const [retry, setRetry] = useState(0);
  // The latest callbacks, so a run is restarted only by the origin, the loadout or Try again.
  const latest = useRef({ onNeedSignIn, services, requestFrame, cancelFrame });
  latest.current = { onNeedSignIn, services, requestFrame, cancelFrame };

  useEffect(() => {
    const { services: runServices, requestFrame: frameOf, cancelFrame: dropFrame } = latest.current;
    const controller = new AbortController();
    let finished = false;
    let latestProgress: LaunchProgress | null = null;
    let frame: number | null = null;
    setStatus({ kind: 'running', progress: null });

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
  }, [tarnelOrigin, loadoutId, retry]);

  const tryAgain = () => setRetry((count) => count + 1);
  if (status.kind === 'error') return <LaunchFailureScreen message={status.message} onBack={onBack} onRetry={tryAgain} />;
  if (status.kind === 'playing') {
    return (
      <PlayingScreen
        serverName={server?.name ?? null}
        autoJoins={server?.autoJoins ?? false}
        handle={status.handle}
        onBack={onBack}
        onRelaunch={tryAgain}
        adapters={playingAdapters}
      />
    );
  }
  return <LaunchingScreen serverName={server?.name ?? null} progress={status.progress} onBack={onBack} />;
}
