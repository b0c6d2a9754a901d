// The launcher's home page: the installed loadouts as cards, a hero offering the most recently
// played one, and a search over the library.
import { Fragment, useState, type KeyboardEvent, type ReactNode } from 'react';
import { regionLabel, type DirectoryNode, type DirectoryServer } from '../directory/directory';
import { directoryServerFor } from '../directory/directoryEntries';
import { GlobeView } from '../directory/GlobeView';
import { serverPageUrl } from '../directory/homeService';
import { openInBrowser } from '../shell/commands';
import { isDesktopShell } from '../shell/bridge';
import type { LibraryEntry } from '../instance/library';
import { capitalize, counted, formatBytes, hostOf, IconSet, monogram, ServerTile, tileColors } from '../ui';
import { matchesLibrarySearch, timeAgoLower, useInstalledSizes, useLibraryUpdates } from './libraryModel';
import './library.css';

export type LibraryViewProps = {
  tarnels: DirectoryServer[];
  nodes: DirectoryNode[];
  library: LibraryEntry[];
  onPlay: (entry: LibraryEntry) => void;
  onOpenServer: (entry: LibraryEntry) => void;
  onBrowse: () => void;
};

function StatusLight({ server }: { server: DirectoryServer }) {
  return <span className={server.isOnline === false ? 'dot' : 'dot on'} aria-hidden="true" />;
}

function serverPageFor(entry: LibraryEntry, match: DirectoryServer | null): string {
  return match ? serverPageUrl(match.id) : entry.tarnelOrigin;
}

export function LibraryView({ tarnels, nodes, library, onPlay, onOpenServer, onBrowse }: LibraryViewProps) {
  const [search, setSearch] = useState('');
  const sizes = useInstalledSizes(library);
  const updates = useLibraryUpdates(library);
  const trimmed = search.trim();
  const shown = library.filter((entry) => matchesLibrarySearch(entry, search));
  const totalBytes = Array.from(sizes.values()).reduce((sum, bytes) => sum + bytes, 0);
  const count =
    trimmed !== '' ? `${shown.length} of ${library.length}` : counted(library.length, 'server', 'servers');

  return (
    <div className="lw-content">
      <div className="content-scroll sd-scroll">
        <div className="page-head">
          <h1>Servers</h1>
          <div className="tb-spacer" />
          {totalBytes > 0 && <span className="muted tnum page-head-stat">{formatBytes(totalBytes)} on disk</span>}
          <label className="field">
            <IconSet.search size={14} />
            <input
              type="search"
              value={search}
              placeholder="Search your servers"
              aria-label="Search your servers"
              spellCheck={false}
              onChange={(event) => setSearch(event.target.value)}
            />
          </label>
        </div>
        <LibraryHero tarnels={tarnels} nodes={nodes} recent={library[0] ?? null} onPlay={onPlay} onBrowse={onBrowse} />
        <div className="grid-label">
          <h2>Your servers</h2>
          <span className="muted tnum">{count}</span>
        </div>
        {library.length === 0 ? (
          <div className="lib-empty muted">
            <p>No servers yet. Browse the directory or open a server's Play link to set one up.</p>
            <button type="button" className="btn btn-primary" onClick={onBrowse}>
              <IconSet.compass size={16} /> Browse servers
            </button>
          </div>
        ) : shown.length === 0 ? (
          <p className="lib-empty muted">No servers match “{trimmed}”.</p>
        ) : (
          <div className="lib-grid">
            {shown.map((entry) => (
              <LibraryCard
                key={entry.loadoutId}
                entry={entry}
                match={directoryServerFor(entry, tarnels)}
                bytes={sizes.get(entry.loadoutId)}
                hasUpdate={updates.get(entry.loadoutId) === 'update-available'}
                onPlay={onPlay}
                onOpen={onOpenServer}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

export type LibraryHeroProps = {
  tarnels: DirectoryServer[];
  nodes: DirectoryNode[];
  recent: LibraryEntry | null;
  onPlay: (entry: LibraryEntry) => void;
  onBrowse: () => void;
};

function HeroFrame({ children, globe }: { children: ReactNode; globe: ReactNode }) {
  return (
    <section className="globe-hero">
      <div className="gh-grid" aria-hidden="true" />
      <div className="gh-scan" aria-hidden="true" />
      <div className="gh-corner tl" aria-hidden="true" />
      <div className="gh-corner tr" aria-hidden="true" />
      <div className="gh-globe">{globe}</div>
      <div className="gh-content">{children}</div>
    </section>
  );
}

export function LibraryHero({ tarnels, nodes, recent, onPlay, onBrowse }: LibraryHeroProps) {
  const match = recent ? directoryServerFor(recent, tarnels) : null;
  const globe = <GlobeView tarnels={tarnels} nodes={nodes} highlightId={match?.id} height={340} />;
  if (!recent) {
    return (
      <HeroFrame globe={globe}>
        <div className="gh-eyebrow">
          <i />
          Your library
        </div>
        <h2 className="gh-name">No servers yet</h2>
        <p className="gh-tagline">Browse the Tarnel directory or open a server's Play link to install your first world.</p>
        <div className="gh-actions">
          <button type="button" className="btn btn-primary lg" onClick={onBrowse}>
            <IconSet.compass size={16} /> Browse servers
          </button>
        </div>
      </HeroFrame>
    );
  }
  const tagline = recent.summary || `${capitalize(recent.loader)} ${recent.mcVersion}`.trim();
  return (
    <HeroFrame globe={globe}>
      <div className="gh-eyebrow">
        <i />
        Continue playing
      </div>
      <h2 className="gh-name">{recent.name}</h2>
      <div className="gh-host tele" title={recent.tarnelOrigin}>
        <IconSet.compass size={12} /> {hostOf(recent.tarnelOrigin)}
      </div>
      <p className="gh-tagline">{tagline}</p>
      <div className="gh-meta">
        {match && (
          <span className="gh-live">
            <StatusLight server={match} /> {match.online} / {match.cap} online
          </span>
        )}
        <span className="gh-pill">
          {capitalize(recent.loader)} {recent.mcVersion}
        </span>
        {match && <span className="gh-pill">{regionLabel(match.serverLocation.region)}</span>}
      </div>
      <div className="gh-actions">
        <button type="button" className="btn btn-primary lg" onClick={() => onPlay(recent)}>
          <IconSet.play size={16} /> Play
        </button>
        <button type="button" className="btn lg" onClick={() => void openInBrowser(serverPageFor(recent, match))}>
          Server page
        </button>
      </div>
    </HeroFrame>
  );
}

export function CacheState({ bytes }: { bytes: number | undefined }) {
  if (bytes === undefined) return <span className="cache-state is-pending tnum">Checking…</span>;
  if (bytes <= 0) {
    return (
      <span className="cache-state is-cold">
        <IconSet.download size={12} /> Not installed
      </span>
    );
  }
  return (
    <span className="cache-state is-ready tnum" title="This loadout is installed on this device">
      <IconSet.check size={12} /> Installed · {formatBytes(bytes)}
    </span>
  );
}

export type LibraryCardProps = {
  entry: LibraryEntry;
  match: DirectoryServer | null;
  bytes: number | undefined;
  hasUpdate: boolean;
  onPlay: (entry: LibraryEntry) => void;
  onOpen: (entry: LibraryEntry) => void;
};

function tileColorsFor(entry: LibraryEntry, match: DirectoryServer | null): [string, string] {
  if (!match?.color) return tileColors(entry.loadoutId);
  return [match.color, `color-mix(in oklab, ${match.color} 52%, var(--bg-field))`];
}

function withSeparators(items: ReactNode[]): ReactNode[] {
  return items.map((item, index) => (
    <Fragment key={index}>
      {index > 0 && (
        <span className="lc-dot" aria-hidden="true">
          ·
        </span>
      )}
      {item}
    </Fragment>
  ));
}

export function LibraryCard({ entry, match, bytes, hasUpdate, onPlay, onOpen }: LibraryCardProps) {
  const openOnKey = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    onOpen(entry);
  };
  const foot: ReactNode[] = [];
  if (match) {
    foot.push(
      <span className="online tnum">
        <StatusLight server={match} /> {match.online}/{match.cap}
      </span>,
    );
  }
  if (isDesktopShell()) foot.push(<CacheState bytes={bytes} />);
  foot.push(<span className="muted sub">Played {timeAgoLower(entry.lastPlayedAt)}</span>);

  return (
    <div className="lib-card is-clickable" role="button" tabIndex={0} onClick={() => onOpen(entry)} onKeyDown={openOnKey}>
      <ServerTile monogram={monogram(entry.name)} colors={tileColorsFor(entry, match)} />
      <div className="lc-main">
        <div className="lc-name">
          <span className="lc-name-text">{entry.name}</span>
          {hasUpdate && (
            <span className="chip update" title="The server's loadout changed. Play to update.">
              <IconSet.download size={11} /> Update
            </span>
          )}
        </div>
        <div className="lc-host tele" title={entry.tarnelOrigin}>
          {hostOf(entry.tarnelOrigin)}
        </div>
        <div className="lc-tags">
          {entry.loader !== '' && <span className="chip loader">{capitalize(entry.loader)}</span>}
          {entry.mcVersion !== '' && <span className="chip ver">{entry.mcVersion}</span>}
          {match && <span className="chip">{regionLabel(match.serverLocation.region)}</span>}
        </div>
        <div className="lc-foot">{withSeparators(foot)}</div>
      </div>
      <button
        type="button"
        className="btn btn-primary lc-play"
        title="Play"
        aria-label={`Play ${entry.name}`}
        onClick={(event) => {
          event.stopPropagation();
          onPlay(entry);
        }}
        onKeyDown={(event) => event.stopPropagation()}
      >
        <IconSet.play size={14} />
      </button>
    </div>
  );
}
