// Stand-ins that name their screen, shown until the real screens are wired in.
import { SettingsView } from './SettingsView';
import type { AppScreens } from './screens';

function Placeholder({ name, children }: { name: string; children?: React.ReactNode }) {
  return (
    <div className="lw-content placeholder-screen" data-screen-name={name}>
      <h1>{name}</h1>
      {children}
    </div>
  );
}

export const placeholderScreens: AppScreens = {
  SignInScreen: ({ onSignIn }) => (
    <Placeholder name="Sign in">
      <button type="button" className="btn" onClick={onSignIn}>
        Continue
      </button>
    </Placeholder>
  ),
  ConfirmScreen: ({ loadoutId, tarnelOrigin, onInstall, onCancel }) => (
    <Placeholder name="Confirm">
      <p data-testid="confirm-loadout">{loadoutId}</p>
      <p data-testid="confirm-origin">{tarnelOrigin ?? ''}</p>
      <button type="button" className="btn" onClick={onInstall}>
        Install
      </button>
      <button type="button" className="btn" onClick={onCancel}>
        Cancel
      </button>
    </Placeholder>
  ),
  LaunchController: ({ loadoutId, onBack }) => (
    <Placeholder name="Launching">
      <p>{loadoutId}</p>
      <button type="button" className="btn" onClick={onBack}>
        Back
      </button>
    </Placeholder>
  ),
  BrowseView: ({ tarnels }) => <Placeholder name="Browse">{tarnels.length} servers</Placeholder>,
  LibraryView: ({ library }) => <Placeholder name="Servers">{library.length} installed</Placeholder>,
  ServerView: ({ entry, onBack }) => (
    <Placeholder name="Server">
      <p>{entry.name}</p>
      <button type="button" className="btn" onClick={onBack}>
        Back
      </button>
    </Placeholder>
  ),
  SettingsView,
};
