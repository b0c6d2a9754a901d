// The page's root: the window skin, the start-up, the navigation state, the keyboard shortcuts
// and one screen at a time under the page's own title bar.
import { useEffect, useReducer, useState, type Dispatch } from 'react';
import { hasStoredToken, restoreProfile, signOut } from '../auth/identity';
import { useDirectory, type DirectoryState } from '../directory/useDirectory';
import { isDesktopShell } from '../shell/bridge';
import type { LibraryEntry } from '../instance/library';
import { initialAppState, navigationReducer, type AppAction, type AppState, type Screen } from './navigation';
import { startOnce } from './startup';
import { useLibrary } from '../instance/stores';
import { PixelLogo, frameClassName, windowSkin, type WindowSkin } from '../ui';
import { FlowFrame } from '../ui/FlowFrame';
import { ScreenErrorBoundary } from './ScreenErrorBoundary';
import { Sidebar, type SidebarKey } from './Sidebar';
import { UpdateBar } from './UpdateBar';
import { useUpdater, type Updater } from './useUpdater';
import { WindowChrome } from './WindowChrome';
import './app.css';
// The screens come after the frame's style sheet, so their rules follow it in the page's sheet.
import { SettingsView } from './SettingsView';
import { BrowseView } from '../directory/BrowseView';
import { ConfirmScreen } from '../launch/ConfirmScreen';
import { LaunchController } from '../launch/LaunchController';
import { LibraryView } from '../library/LibraryView';
import { ServerView } from '../library/ServerView';
import { SignInScreen } from '../auth/SignInScreen';

const MAIN_SCREENS: readonly Screen[] = ['library', 'server', 'browse', 'settings'];

export const isMainScreen = (screen: Screen) => MAIN_SCREENS.includes(screen);

export function sidebarKeyOf(screen: Screen): SidebarKey {
  return screen === 'browse' || screen === 'settings' ? screen : 'library';
}

function assumeSignedIn(): boolean {
  return !new URLSearchParams(window.location.search).has('firstrun');
}

/** The navigation action of a key press, or null when the key is left alone. */
export function shortcutAction(event: KeyboardEvent, screen: Screen, skin: WindowSkin | string): AppAction | null {
  if (event.key === 'Escape' && (screen === 'confirm' || screen === 'launching')) return { type: 'back-to-library' };
  const command = skin === 'mac' ? event.metaKey && !event.ctrlKey : event.ctrlKey && !event.metaKey;
  if (!command || event.altKey || !isMainScreen(screen)) return null;
  if (event.key === '1') return { type: 'open-library' };
  if (event.key === '2') return { type: 'open-browse' };
  if (event.key === ',') return { type: 'open-settings' };
  return null;
}

/** Stored-token check, then ping, deep links and the settings menu (those once per page load,
 *  even when the root mounts twice); undone when the root goes. */
function useStartup(dispatch: Dispatch<AppAction>, setReady: (ready: boolean) => void) {
  useEffect(() => {
    let gone = false;
    if (isDesktopShell()) {
      void hasStoredToken().then((stored) => {
        if (gone) return;
        if (stored) void restoreProfile();
        else dispatch({ type: 'session-expired' });
        setReady(true);
      });
    }
    const detach = startOnce({
      onLink: (loadoutId, tarnelOrigin) => dispatch({ type: 'deep-link', loadoutId, tarnelOrigin }),
      onOpenSettings: () => dispatch({ type: 'open-settings' }),
    });
    return () => {
      gone = true;
      detach();
    };
  }, [dispatch, setReady]);
}

function useShortcuts(screen: Screen, skin: WindowSkin | string, dispatch: Dispatch<AppAction>) {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const action = shortcutAction(event, screen, skin);
      if (!action) return;
      if (action.type !== 'back-to-library') event.preventDefault();
      dispatch(action);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [screen, skin, dispatch]);
}

function Splash() {
  return (
    <FlowFrame>
      <div className="flow-center">
        <div className="signin-mark">
          <PixelLogo size={40} />
        </div>
      </div>
    </FlowFrame>
  );
}

type ContentProps = {
  state: AppState;
  dispatch: Dispatch<AppAction>;
  directory: DirectoryState;
  library: LibraryEntry[];
  updater: Updater;
};

function MainContent({ state, dispatch, directory, library, updater }: ContentProps) {
  const libraryView = (
    <LibraryView
      tarnels={directory.tarnels}
      nodes={directory.nodes}
      library={library}
      onPlay={(entry) => dispatch({ type: 'play', loadoutId: entry.loadoutId, tarnelOrigin: entry.tarnelOrigin, installed: true })}
      onOpenServer={(entry) => dispatch({ type: 'open-server', loadoutId: entry.loadoutId, tarnelOrigin: entry.tarnelOrigin })}
      onBrowse={() => dispatch({ type: 'open-browse' })}
    />
  );
  switch (state.screen) {
    case 'browse':
      return (
        <BrowseView
          tarnels={directory.tarnels}
          nodes={directory.nodes}
          source={directory.source}
          onRetry={directory.retry}
          library={library}
          onPlay={(loadoutId, tarnelOrigin, installed) => dispatch({ type: 'play', loadoutId, tarnelOrigin, installed })}
        />
      );
    case 'settings':
      return (
        <SettingsView
          updater={updater}
          onSignOut={() => {
            void signOut();
            dispatch({ type: 'sign-out' });
          }}
        />
      );
    case 'server': {
      const entry = library.find((item) => item.loadoutId === state.activeLoadoutId);
      if (!entry) return libraryView;
      return (
        <ServerView
          entry={entry}
          servers={directory.tarnels}
          nodes={directory.nodes}
          onBack={() => dispatch({ type: 'open-library' })}
          onUninstalled={() => dispatch({ type: 'open-library' })}
          onPlay={() => dispatch({ type: 'play', loadoutId: entry.loadoutId, tarnelOrigin: entry.tarnelOrigin, installed: true })}
        />
      );
    }
    default:
      return libraryView;
  }
}

function ScreenContent(props: ContentProps) {
  const { state, dispatch } = props;
  const loadoutId = state.activeLoadoutId ?? '';
  switch (state.screen) {
    case 'signin':
      return <SignInScreen onSignIn={() => dispatch({ type: 'signed-in' })} />;
    case 'confirm':
      return (
        <ConfirmScreen
          loadoutId={loadoutId}
          tarnelOrigin={state.activeTarnelOrigin ?? ''}
          onInstall={() => dispatch({ type: 'confirm-install' })}
          onCancel={() => dispatch({ type: 'back-to-library' })}
        />
      );
    case 'launching':
      return (
        <LaunchController
          loadoutId={loadoutId}
          tarnelOrigin={state.activeTarnelOrigin}
          onBack={() => dispatch({ type: 'back-to-library' })}
          onNeedSignIn={() => dispatch({ type: 'session-expired' })}
        />
      );
    default:
      return (
        <div className="lw-body">
          <Sidebar
            active={sidebarKeyOf(state.screen)}
            onNavigate={(key) =>
              dispatch({ type: key === 'library' ? 'open-library' : key === 'browse' ? 'open-browse' : 'open-settings' })
            }
          />
          <MainContent {...props} />
        </div>
      );
  }
}

export function AppRoot() {
  const [state, dispatch] = useReducer(navigationReducer, assumeSignedIn(), initialAppState);
  const library = useLibrary();
  const directory = useDirectory();
  const updater = useUpdater();
  const [ready, setReady] = useState(() => !isDesktopShell());
  const [dismissed, setDismissed] = useState(false);
  useStartup(dispatch, setReady);
  useShortcuts(state.screen, windowSkin, dispatch);

  const main = isMainScreen(state.screen);
  return (
    <div className={frameClassName(windowSkin)} data-screen={ready ? state.screen : 'splash'}>
      <WindowChrome skin={windowSkin} />
      <ScreenErrorBoundary onBackToLibrary={() => dispatch({ type: 'back-to-library' })}>
        {ready && main && <UpdateBar updater={updater} dismissed={dismissed} onDismiss={() => setDismissed(true)} />}
        {ready ? (
          <ScreenContent state={state} dispatch={dispatch} directory={directory} library={library} updater={updater} />
        ) : (
          <Splash />
        )}
      </ScreenErrorBoundary>
    </div>
  );
}
