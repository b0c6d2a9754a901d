import { useEffect, useReducer } from 'react';
import { appWindow, dragRegion, isDesktopShell } from './shell/bridge';
import { initialAppState, navigationReducer, type Screen } from './shell/navigation';
import { startOnce } from './shell/startup';
import { updateSettings, useLibrary, useSettings } from './shell/stores';
import { frameClassName, windowSkin } from './ui/skin';

const SCREEN_TITLES: Record<Screen, string> = {
  signin: 'Sign in',
  library: 'Servers',
  server: 'Server',
  browse: 'Browse',
  settings: 'Settings',
  confirm: 'Confirm',
  launching: 'Launching',
};

function assumeSignedIn(): boolean {
  return !new URLSearchParams(window.location.search).has('firstrun');
}

export function App() {
  const [state, dispatch] = useReducer(navigationReducer, assumeSignedIn(), initialAppState);
  const library = useLibrary();
  const settings = useSettings();

  useEffect(
    () =>
      startOnce({
        onLink: (loadoutId, tarnelOrigin) => dispatch({ type: 'deep-link', loadoutId, tarnelOrigin }),
        onOpenSettings: () => dispatch({ type: 'open-settings' }),
      }),
    [],
  );

  return (
    <div className={`${frameClassName(windowSkin)} flex h-full flex-col`} data-screen={state.screen}>
      <header className="tb flex items-center justify-between px-3 py-2" {...dragRegion}>
        <span className="tb-appname font-bold">Tarnel Launcher</span>
        {isDesktopShell() && (
          <span className="caption flex gap-1">
            <button type="button" aria-label="Minimize" onClick={() => void appWindow.minimize()}>
              _
            </button>
            <button type="button" aria-label="Maximize" onClick={() => void appWindow.toggleMaximize()}>
              □
            </button>
            <button type="button" aria-label="Close" onClick={() => void appWindow.close()}>
              ×
            </button>
          </span>
        )}
      </header>
      <main className="flex-1 p-4">
        <h1 className="text-xl" data-testid="screen-title">
          {SCREEN_TITLES[state.screen]}
        </h1>
        <nav className="nav flex gap-2">
          <button type="button" onClick={() => dispatch({ type: 'open-library' })}>
            Servers
          </button>
          <button type="button" onClick={() => dispatch({ type: 'open-browse' })}>
            Browse
          </button>
          <button type="button" onClick={() => dispatch({ type: 'open-settings' })}>
            Settings
          </button>
        </nav>
        {state.activeLoadoutId && <p data-testid="active-loadout">{state.activeLoadoutId}</p>}
        <p data-testid="library-count">{library.length} installed</p>
        <p data-testid="memory-gb">{settings.memoryGb} GB</p>
        {state.screen === 'settings' && (
          <label className="field flex gap-2">
            Memory (GB)
            <input
              type="number"
              min={2}
              max={16}
              value={settings.memoryGb}
              onChange={(event) => updateSettings({ memoryGb: event.currentTarget.valueAsNumber })}
            />
          </label>
        )}
      </main>
    </div>
  );
}
