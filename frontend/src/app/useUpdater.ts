// The launcher's own updates: one controller per page, over the shell's updater plugin.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isDesktopShell } from '../shell/bridge';
import {
  app,
  appProcess,
  updater as updaterPlugin,
  updaterSupported,
  type UpdateDownloadEvent,
  type UpdateInfo,
} from '../shell/commands';
import { messageOf } from '../lib/failure';

export type UpdateProgress =
  | { phase: 'downloading'; downloaded: number; total: number | null }
  | { phase: 'installing' }
  | { phase: 'done' };

export type PendingUpdate = { version: string; notes: string | null; handle: UpdateInfo };

export type UpdateState =
  | { kind: 'idle' }
  | { kind: 'checking' }
  | { kind: 'available'; pending: PendingUpdate }
  | { kind: 'installing'; version: string; progress: UpdateProgress }
  | { kind: 'ready'; version: string }
  | { kind: 'uptodate' }
  | { kind: 'error'; message: string };

export type Updater = {
  state: UpdateState;
  version: string | null;
  supported: boolean;
  check: () => void;
  install: () => void;
  restart: () => void;
};

/** What the controller talks to; the defaults are the shell's plugins (nothing outside it). */
export type UpdaterShell = {
  inShell: () => boolean;
  version: () => Promise<string>;
  supported: () => Promise<boolean>;
  check: () => Promise<UpdateInfo | null>;
  downloadAndInstall: (update: UpdateInfo, onEvent: (event: UpdateDownloadEvent) => void) => Promise<void>;
  restart: () => Promise<void>;
};

export const shellUpdater: UpdaterShell = {
  inShell: isDesktopShell,
  version: app.getVersion,
  supported: updaterSupported,
  check: updaterPlugin.check,
  downloadAndInstall: updaterPlugin.downloadAndInstall,
  restart: appProcess.restart,
};

export const CHECK_FAILED = "Couldn't check for updates.";
export const INSTALL_FAILED = 'The update failed to install.';

function pendingOf(info: UpdateInfo): PendingUpdate {
  return { version: info.version, notes: info.notes ?? null, handle: info };
}

/** The progress after one event of the download. */
export function advanceProgress(progress: UpdateProgress, event: UpdateDownloadEvent): UpdateProgress {
  switch (event.event) {
    case 'Started':
      return { phase: 'downloading', downloaded: 0, total: event.data?.contentLength ?? null };
    case 'Progress': {
      const downloaded = progress.phase === 'downloading' ? progress.downloaded : 0;
      const total = progress.phase === 'downloading' ? progress.total : null;
      return { phase: 'downloading', downloaded: downloaded + (event.data?.chunkLength ?? 0), total };
    }
    case 'Finished':
      return { phase: 'installing' };
  }
}

/** The downloaded share in whole percent (at most 100), or null when the total is unknown. */
export function downloadPercent(progress: UpdateProgress): number | null {
  if (progress.phase !== 'downloading' || !progress.total || progress.total <= 0) return null;
  return Math.min(100, Math.round(((progress.downloaded ?? 0) / progress.total) * 100));
}

const installStarted = (state: UpdateState) => state.kind === 'installing' || state.kind === 'ready';

export function useUpdater(shell: UpdaterShell = shellUpdater): Updater {
  const inShell = shell.inShell();
  const [state, setState] = useState<UpdateState>({ kind: 'idle' });
  const [version, setVersion] = useState<string | null>(null);
  const [supported, setSupported] = useState(false);
  const stateRef = useRef(state);
  const installing = useRef(false);
  const mounted = useRef(true);

  const update = useCallback((next: UpdateState) => {
    stateRef.current = next;
    if (mounted.current) setState(next);
  }, []);

  useEffect(() => {
    mounted.current = true;
    if (!inShell) return;
    shell.version().then(
      (answer) => mounted.current && setVersion(answer),
      () => {},
    );
    shell.supported().then(
      (answer) => mounted.current && setSupported(answer === true),
      () => mounted.current && setSupported(true),
    );
    return () => {
      mounted.current = false;
    };
  }, [inShell, shell]);

  // The one automatic check. An update it finds is offered whatever a user's check answered
  // meanwhile, but an install under way or done is never turned back into "available".
  useEffect(() => {
    if (!supported) return;
    let gone = false;
    shell.check().then(
      (info) => {
        if (!gone && info && !installStarted(stateRef.current)) update({ kind: 'available', pending: pendingOf(info) });
      },
      () => {},
    );
    return () => {
      gone = true;
    };
  }, [supported, shell, update]);

  const check = useCallback(() => {
    update({ kind: 'checking' });
    const checking = inShell ? shell.check() : Promise.resolve(null);
    checking.then(
      (info) => update(info ? { kind: 'available', pending: pendingOf(info) } : { kind: 'uptodate' }),
      (error: unknown) => update({ kind: 'error', message: messageOf(error, CHECK_FAILED) }),
    );
  }, [inShell, shell, update]);

  const install = useCallback(() => {
    const current = stateRef.current;
    // A second click while the first install runs does nothing.
    if (current.kind !== 'available' || installing.current) return;
    installing.current = true;
    const { version: target, handle } = current.pending;
    let progress: UpdateProgress = { phase: 'downloading', downloaded: 0, total: null };
    update({ kind: 'installing', version: target, progress });
    shell
      .downloadAndInstall(handle, (event) => {
        progress = advanceProgress(progress, event);
        update({ kind: 'installing', version: target, progress });
      })
      .then(
        () => {
          update({ kind: 'installing', version: target, progress: { phase: 'done' } });
          update({ kind: 'ready', version: target });
        },
        (error: unknown) => update({ kind: 'error', message: messageOf(error, INSTALL_FAILED) }),
      )
      .finally(() => {
        installing.current = false;
      });
  }, [shell, update]);

  const restart = useCallback(() => {
    if (inShell) shell.restart().catch(() => {});
  }, [inShell, shell]);

  return useMemo(
    () => ({ state, version, supported: inShell && supported, check, install, restart }),
    [state, version, supported, inShell, check, install, restart],
  );
}
