// Screens shown on their own in the kit page (dev and test-hook builds only), for the browser
// tests: "?kit=browse" is the browse view over the directory the test put in
// `window.__kitDirectory` before the page loaded; plays are recorded in `window.__kitPlays`.
import { useState } from 'react';
import { readDirectory } from '../directory/directory';
import type { DirectorySource } from '../directory/useDirectory';
import { normalizeLibrary } from '../shell/library';
import { frameClassName, windowSkin } from '../ui';
import { BrowseView } from './BrowseView';

declare global {
  interface Window {
    __kitDirectory?: { tarnels?: unknown[]; nodes?: unknown[]; source?: DirectorySource; library?: unknown };
    __kitPlays?: Array<[string, string, boolean]>;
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

const SCREENS: Record<string, () => React.JSX.Element> = { browse: BrowseScreen };

/** The screen the page address names with "kit=<screen>", or null for the kit page itself. */
export function kitScreen(search: string = location.search): React.JSX.Element | null {
  const Screen = SCREENS[new URLSearchParams(search).get('kit') ?? ''];
  return Screen ? <Screen /> : null;
}
