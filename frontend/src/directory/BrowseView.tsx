// "Browse servers": the directory on the globe beside a filterable, sortable list; choosing a
// server eases the globe to it and shows its panel in place of the list.
import { useCallback, useMemo, useRef, useState } from 'react';
import {
  DEFAULT_FILTERS, filterServers, regionLabel, regionsPresent, SIZE_CHOICES, SORT_CHOICES, sortServers,
  type DirectoryFilters, type DirectoryNode, type DirectoryServer, type SizeChoice, type SortChoice,
} from './directory';
import { libraryEntryFor } from './directoryEntries';
import type { DirectorySource } from './useDirectory';
import type { LibraryEntry } from '../instance/library';
import { IconSet, plural } from '../ui';
import { useEscape } from '../ui/escape';
import { GlobeView, type GlobeHandle } from './GlobeView';
import { ServerPanel, type PlayAction } from './ServerPanel';
import './browse.css';

export type BrowseViewProps = {
  tarnels: readonly DirectoryServer[];
  nodes: readonly DirectoryNode[];
  source: DirectorySource;
  onRetry: () => void;
  library: readonly LibraryEntry[];
  onPlay: PlayAction;
};

const SKELETON_ROWS = 7;

function DirectoryStatus({ source, onRetry }: Pick<BrowseViewProps, 'source' | 'onRetry'>) {
  if (source === 'loading') {
    return (
      <span className="dir-status">
        <IconSet.spinner className="spin" size={13} /> Connecting to Quorl…
      </span>
    );
  }
  if (source === 'offline') {
    return (
      <span className="dir-status">
        <span title="Quorl is unreachable">Directory offline</span>
        <button type="button" className="dir-retry" onClick={onRetry}>
          <IconSet.refresh size={12} /> Retry
        </button>
      </span>
    );
  }
  return null;
}

/** Escape on the page closes the panel; text fields and selects keep Escape for themselves. */
function useEscapeToClose(selectedId: string | null, close: () => void): void {
  useEscape((event) => {
    if (selectedId === null) return;
    const origin = event.target as Element | null;
    if (origin && (origin.tagName === 'INPUT' || origin.tagName === 'SELECT')) return;
    close();
  });
}

type ResultsProps = {
  source: DirectorySource;
  results: readonly DirectoryServer[];
  selectedId: string | null;
  onSelect: (id: string) => void;
};

function ResultsList({ source, results, selectedId, onSelect }: ResultsProps) {
  if (source === 'loading') {
    return (
      <div className="browse-skeleton" aria-hidden="true" data-testid="browse-skeleton">
        {Array.from({ length: SKELETON_ROWS }, (_, row) => (
          <div key={row} className="browse-row skel-row">
            <span className="skel bs-dot" />
            <span className="skel bs-line" />
            <span className="skel bs-pill" />
          </div>
        ))}
      </div>
    );
  }
  if (results.length === 0) {
    return (
      <div className="browse-empty">
        <p>No servers match.</p>
        <p className="muted">No tarnels are listed on the Quorl yet, or your search is too narrow.</p>
      </div>
    );
  }
  return (
    <div className="browse-list">
      {results.map((server) => (
        <button
          key={server.id}
          type="button"
          className={server.id === selectedId ? 'browse-row on' : 'browse-row'}
          onClick={() => onSelect(server.id)}
        >
          <span className="br-color" style={{ background: server.color }} />
          <span className="br-text">
            <span className="br-name">{server.name}</span>
            <span className="muted br-vibe">{server.vibe}</span>
          </span>
          <span className="online">
            <span className={server.isOnline !== false ? 'dot on' : 'dot'} data-testid="row-dot" />
            {server.online}/{server.cap}
          </span>
        </button>
      ))}
    </div>
  );
}

export function BrowseView({ tarnels, nodes, source, onRetry, library, onPlay }: BrowseViewProps) {
  const [filters, setFilters] = useState<DirectoryFilters>(DEFAULT_FILTERS);
  const [sort, setSort] = useState<SortChoice>('online');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const globe = useRef<GlobeHandle>(null);

  const regions = useMemo(() => regionsPresent(tarnels), [tarnels]);
  const results = useMemo(() => sortServers(filterServers(tarnels, filters), sort), [tarnels, filters, sort]);
  const selected = results.find((server) => server.id === selectedId) ?? null;
  const installedEntry = selected ? libraryEntryFor(selected, library) : null;

  const select = (id: string) => {
    setSelectedId(id);
    const server = tarnels.find((candidate) => candidate.id === id);
    if (server?.lat !== undefined && server.lon !== undefined) globe.current?.cameraEaseTo(server.lat, server.lon);
  };
  const close = useCallback(() => setSelectedId(null), []);
  useEscapeToClose(selectedId, close);
  const setFilter = (patch: Partial<DirectoryFilters>) => setFilters((current) => ({ ...current, ...patch }));

  return (
    <div className="lw-content">
      <div className="content-scroll browse">
        <header className="page-head">
          <h1>Browse servers</h1>
          <DirectoryStatus source={source} onRetry={onRetry} />
          <span className="tb-spacer" />
          <label className="field browse-search">
            <IconSet.search size={14} />
            <input
              type="text"
              placeholder="Search servers"
              aria-label="Search servers"
              value={filters.query}
              onChange={(event) => setFilter({ query: event.target.value })}
            />
          </label>
        </header>
        <div className="browse-body">
          <div className="browse-globe">
            <span className="bg-grid" aria-hidden="true" />
            <span className="bg-corner tl" aria-hidden="true" />
            <span className="bg-corner br" aria-hidden="true" />
            <GlobeView
              ref={globe}
              tarnels={tarnels}
              nodes={nodes}
              highlightId={selected?.id ?? null}
              height={520}
              spin={false}
              onSelectTarnel={select}
            />
            <p className="bg-hint">
              <span>
                <IconSet.compass size={12} /> Drag to spin
              </span>
              <span data-testid="result-count">
                {results.length}
                {plural(results.length, ' server', ' servers')}
              </span>
            </p>
          </div>
          <div className="browse-side">
            {selected ? (
              <ServerPanel
                tarnel={selected}
                nodes={nodes}
                installedEntry={installedEntry}
                onBack={close}
                onPlay={onPlay}
              />
            ) : (
              <>
                <div className="browse-controls">
                  <select
                    className="set-select"
                    aria-label="Region"
                    value={filters.region}
                    onChange={(event) => setFilter({ region: event.target.value as DirectoryFilters['region'] })}
                  >
                    <option value="any">All regions</option>
                    {regions.map((key) => (
                      <option key={key} value={key}>
                        {regionLabel(key)}
                      </option>
                    ))}
                  </select>
                  <select
                    className="set-select"
                    aria-label="Size"
                    value={filters.size}
                    onChange={(event) => setFilter({ size: event.target.value as SizeChoice })}
                  >
                    {SIZE_CHOICES.map((choice) => (
                      <option key={choice.id} value={choice.id}>
                        {choice.label}
                      </option>
                    ))}
                  </select>
                  <select
                    className="set-select"
                    aria-label="Sort"
                    value={sort}
                    onChange={(event) => setSort(event.target.value as SortChoice)}
                  >
                    {SORT_CHOICES.map((choice) => (
                      <option key={choice.id} value={choice.id}>
                        {choice.label}
                      </option>
                    ))}
                  </select>
                </div>
                <ResultsList source={source} results={results} selectedId={selectedId} onSelect={select} />
              </>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
