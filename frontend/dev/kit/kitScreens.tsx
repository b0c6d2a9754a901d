// Screens shown on their own in the kit page (dev and test-hook builds only), for the browser
// tests and the benchmarks: "?kit=browse" is the browse view over the directory the test put in
// `window.__kitDirectory` before the page loaded; plays are recorded in `window.__kitPlays`.
// "?kit=playing" (in the window) is the playing screen of the game started by
// `window.__kitStartGame(spec)` through the real launch commands.
import { useEffect, useState } from 'react';
import { readDirectory } from '../../src/directory/directory';
import type { DirectorySource } from '../../src/directory/useDirectory';
import { createGameSpawner, type LaunchHandle } from '../../src/launch/adapters';
import type { LaunchSpecDto } from '../../src/shell/commands';
import { normalizeLibrary } from '../../src/instance/library';
import { frameClassName, windowSkin } from '../../src/ui';
import { BrowseView } from '../../src/directory/BrowseView';
import { PlayingScreen } from '../../src/launch/PlayingScreen';

declare global {
  interface Window {
    __kitDirectory?: { tarnels?: unknown[]; nodes?: unknown[]; source?: DirectorySource; library?: unknown };
    __kitPlays?: Array<[string, string, boolean]>;
    __kitStartGame?: (spec: LaunchSpecDto) => Promise<{ id: number }>;
  }
}

function BrowseScreen() {
  const given = window.__kitDirectory ?? {};
  const [directory] = useState(() => readDirectory({ tarnels: given.tarnels ?? [], nodes: given.nodes ?? [] }));
  const [source, setSource] = useState<DirectorySource>(given.source ?? 'live');
  const plays = (window.__kitPlays ??= []);
  return (
    <div className={frameClassName(windowSkin)} data-kit-screen="browse">
      <div className="lw-body">
        <BrowseView
          tarnels={directory.tarnels}
          nodes={directory.nodes}
          source={source}
          onRetry={() => setSource('live')}
          library={normalizeLibrary(given.library ?? [])}
          onPlay={(loadoutId, origin, installed) => plays.push([loadoutId, origin, installed])}
        />
      </div>
    </div>
  );
}

function PlayingKitScreen() {
  const [handle, setHandle] = useState<LaunchHandle | null>(null);
  useEffect(() => {
    window.__kitStartGame = async (spec) => {
      const started = await createGameSpawner().spawn(spec);
      setHandle(started);
      return { id: started.id };
    };
    return () => {
      delete window.__kitStartGame;
    };
  }, []);
  return (
    <div className={frameClassName(windowSkin)} data-kit-screen="playing">
      {handle && <PlayingScreen key={handle.id} autoJoins={false} handle={handle} onBack={() => setHandle(null)} onRelaunch={() => {}} />}
    </div>
  );
}

const SCREENS: Record<string, () => React.JSX.Element> = { browse: BrowseScreen, playing: PlayingKitScreen };

/** The screen the page address names with "kit=<screen>", or null for the kit page itself. */
export function kitScreen(search: string = location.search): React.JSX.Element | null {
  const Screen = SCREENS[new URLSearchParams(search).get('kit') ?? ''];
  return Screen ? <Screen /> : null;
}
