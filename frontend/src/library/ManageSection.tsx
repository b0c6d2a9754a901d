// The foot of the server view: reinstall, open the folder and uninstall (after a question that
// opens in place), with the failure of either shown above them. Escape closes the question first,
// then goes back.
import { useState } from 'react';
import { clearInstanceCache, revealInstanceDir, uninstallInstance } from '../instance/instanceOps';
import type { LibraryEntry } from '../instance/library';
import { isDesktopShell } from '../shell/bridge';
import { IconSet } from '../ui';
import { useEscape } from '../ui/escape';
import { messageOf } from '../lib/failure';

// The removal question opens at the page's foot: brought into sight as it appears.
const scrollIntoView = (element: HTMLElement | null) => element?.scrollIntoView?.({ block: 'nearest' });

type ManageSectionProps = {
  entry: LibraryEntry;
  onBack: () => void;
  onCleared: () => void;
  onUninstalled: () => void;
};

export function ManageSection({ entry, onBack, onCleared, onUninstalled }: ManageSectionProps) {
  const [confirming, setConfirming] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [reinstalling, setReinstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shell = isDesktopShell();

  // The add-mods dialog, opened over the view, holds Escape while it is open.
  useEscape(() => {
    if (removing) return;
    if (confirming) setConfirming(false);
    else onBack();
  });

  const remove = async () => {
    setRemoving(true);
    setError(null);
    try {
      await uninstallInstance(entry.loadoutId);
    } catch (failure) {
      setRemoving(false);
      setConfirming(false);
      setError(messageOf(failure, "Couldn't remove this server."));
      return;
    }
    onUninstalled();
  };

  const reinstall = async () => {
    const question = `Reinstall ${entry.name}? This re-downloads the client and mods next time you play. Your worlds and settings are kept.`;
    if (!window.confirm(question)) return;
    setReinstalling(true);
    setError(null);
    try {
      await clearInstanceCache(entry.loadoutId);
      onCleared();
    } catch (failure) {
      setError(messageOf(failure, "Couldn't reinstall this server."));
    } finally {
      setReinstalling(false);
    }
  };

  return (
    <div className="sd-manage">
      {error && (
        <p className="sd-error">
          <IconSet.info size={14} /> {error}
        </p>
      )}
      {confirming ? (
        <div className="sd-confirm" ref={scrollIntoView}>
          <p>
            <b>Remove {entry.name}?</b> This deletes the downloaded files and mods, and any settings, worlds, and screenshots for
            this server. This can't be undone.
          </p>
          <div className="sd-confirm-actions">
            <button type="button" className="btn" disabled={removing} onClick={() => setConfirming(false)}>
              Cancel
            </button>
            <button type="button" className="btn btn-danger" disabled={removing} onClick={() => void remove()}>
              {removing ? (
                <>
                  <IconSet.spinner className="spin" size={14} /> Removing…
                </>
              ) : (
                <>
                  <IconSet.trash size={14} /> Remove
                </>
              )}
            </button>
          </div>
        </div>
      ) : (
        <div className="sd-manage-actions">
          {shell && (
            <>
              <button
                type="button"
                className="btn btn-ghost"
                title="Re-download the client and mods (keeps your worlds and settings)"
                disabled={reinstalling}
                onClick={() => void reinstall()}
              >
                {reinstalling ? <IconSet.spinner className="spin" size={14} /> : <IconSet.refresh size={14} />}
                {reinstalling ? ' Reinstalling…' : ' Reinstall'}
              </button>
              <button type="button" className="btn btn-ghost" onClick={() => void revealInstanceDir(entry.loadoutId).catch(() => undefined)}>
                <IconSet.folder size={14} /> Open folder
              </button>
            </>
          )}
          <button type="button" className="btn btn-ghost sd-uninstall" onClick={() => setConfirming(true)}>
            <IconSet.trash size={14} /> Uninstall
          </button>
        </div>
      )}
    </div>
  );
}
