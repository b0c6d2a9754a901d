// The strip under the title bar: an offered update, its progress, and the restart into it.
import { IconSet } from '../ui';
import { downloadPercent, type Updater } from './useUpdater';
import './app.css';

export type UpdateBarProps = { updater: Updater; dismissed: boolean; onDismiss: () => void };

export function UpdateBar({ updater, dismissed, onDismiss }: UpdateBarProps) {
  const { state } = updater;
  if (state.kind === 'available') {
    if (dismissed) return null;
    return (
      <div className="update-bar" role="status">
        <IconSet.download size={15} />
        <span className="ub-text">
          Tarnel Launcher <b>v{state.pending.version}</b> is available.
        </span>
        <span className="ub-actions">
          <button type="button" className="btn sm btn-primary" onClick={updater.install}>
            Update now
          </button>
          <button type="button" className="ub-x" aria-label="Dismiss" onClick={onDismiss}>
            <IconSet.close size={14} />
          </button>
        </span>
      </div>
    );
  }
  if (state.kind === 'installing') {
    const percent = downloadPercent(state.progress);
    const text =
      state.progress.phase === 'installing'
        ? 'Installing update…'
        : percent !== null
          ? `Downloading update… ${percent}%`
          : 'Downloading update…';
    return (
      <div className="update-bar" role="status">
        <IconSet.spinner size={14} className="spin" />
        <span className="ub-text">{text}</span>
        {percent !== null && state.progress.phase === 'downloading' && (
          <span className="ub-bar">
            <span style={{ width: `${percent}%` }} />
          </span>
        )}
      </div>
    );
  }
  if (state.kind === 'ready') {
    return (
      <div className="update-bar is-ready" role="status">
        <IconSet.check size={15} />
        <span className="ub-text">
          Update to <b>v{state.version}</b> is ready.
        </span>
        <span className="ub-actions">
          <button type="button" className="btn sm btn-primary" onClick={updater.restart}>
            Restart now
          </button>
        </span>
      </div>
    );
  }
  return null;
}
