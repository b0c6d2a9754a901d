// "Add client mods": a catalogue search for client mods that fit the loadout's loader and
// Minecraft version; adding a mod brings its required dependencies along. A modal dialog with
// its focus kept inside, closed by Escape, the backdrop or the close button.
import { useMemo, useRef, useState } from 'react';
import { DependencyResolutionError, type CatalogueProject, type ModProvider } from '../instance/catalogue';
import { availableProviders } from '../instance/catalogue/registry';
import { isModLoader } from '../instance/catalogue';
import type { ModEntry } from '../instance/modEntry';
import { capitalize, counted, IconSet } from '../ui';
import { Dialog } from '../ui/Dialog';
import { sleep } from '../ui/text';
import { useLoad } from '../lib/useLoad';
import { ModRow } from './ModRow';
import './addModsDialog.css';

export const SEARCH_PAUSE_MS = 280;
export const SUGGESTIONS = ['Sodium', 'Shaders', 'Minimap', 'Performance', 'Sound'] as const;

export type AddModsDialogProps = {
  serverName: string;
  loader: string;
  mcVersion: string;
  addedKeys: ReadonlySet<string>;
  onAdd: (mods: ModEntry[]) => void;
  onClose: () => void;
  provider?: string;
};

type SearchState = { status: 'idle' } | { status: 'loading' } | { status: 'ready'; hits: CatalogueProject[] } | { status: 'error'; message: string };
type Note = { kind: 'error' | 'info'; text: string } | null;

export function formatDownloads(count: number): string {
  const scaled = (value: number, letter: string) => `${value.toFixed(1).replace(/\.0$/, '')}${letter}`;
  if (count >= 1_000_000) return scaled(count / 1_000_000, 'M');
  if (count >= 1_000) return scaled(count / 1_000, 'k');
  return String(count);
}

export function joinTitles(titles: readonly string[]): string {
  if (titles.length <= 1) return titles.join('');
  return `${titles.slice(0, -1).join(', ')} and ${titles[titles.length - 1]}`;
}

const isAdded = (hit: CatalogueProject, keys: ReadonlySet<string>) => keys.has(hit.projectId) || keys.has(hit.slug);

function useCatalogueSearch(provider: ModProvider | undefined, query: string, loader: string, mcVersion: string): SearchState {
  const trimmed = query.trim();
  const wanted = provider && trimmed.length >= 2;
  const key = wanted ? `${provider.id}\u0000${trimmed}\u0000${loader}\u0000${mcVersion}` : null;
  // Typing on starts a new search: the one still pausing is dropped before it asks.
  const search = useLoad(key, async (signal) => {
    await sleep(SEARCH_PAUSE_MS, signal);
    if (signal.aborted) return [];
    return provider!.search({ query: trimmed, loader, mcVersion });
  });
  if (!wanted) return { status: 'idle' };
  if (search.status === 'ready') return { status: 'ready', hits: search.value };
  if (search.status === 'error') return { status: 'error', message: `Couldn't reach ${provider.label}. Try again.` };
  return { status: 'loading' };
}

export function AddModsDialog({
  serverName,
  loader,
  mcVersion,
  addedKeys,
  onAdd,
  onClose,
  provider: wanted,
}: AddModsDialogProps) {
  const offered = useMemo(() => availableProviders(), []);
  const [providerId, setProviderId] = useState(() => (offered.some((p) => p.id === wanted) ? wanted! : offered[0]?.id));
  const provider = offered.find((candidate) => candidate.id === providerId);
  const [query, setQuery] = useState('');
  const [adding, setAdding] = useState<string | null>(null);
  const [note, setNote] = useState<Note>(null);
  const search = useCatalogueSearch(provider, query, loader, mcVersion);
  const field = useRef<HTMLInputElement>(null);
  const Loader = capitalize(loader);
  const label = provider?.label ?? 'Modrinth';

  const add = async (hit: CatalogueProject) => {
    if (!provider) return;
    setAdding(hit.projectId);
    setNote(null);
    try {
      const found = await provider.resolveForInstall({ project: hit, loader, mcVersion, coveredProjectIds: addedKeys });
      if (!found) {
        setNote({ kind: 'error', text: `No ${Loader} ${mcVersion} build of ${hit.title} is available.` });
        return;
      }
      const dependencies = found.dependencies.filter((mod) => !addedKeys.has(mod.projectId) && !addedKeys.has(mod.slug));
      onAdd([found.entry, ...dependencies]);
      if (dependencies.length > 0) {
        setNote({ kind: 'info', text: `Also added ${joinTitles(dependencies.map((mod) => mod.title))} — required by ${hit.title}.` });
      }
    } catch (failure) {
      setNote({ kind: 'error', text: failure instanceof DependencyResolutionError ? failure.message : `Couldn't add ${hit.title}. Try again.` });
    } finally {
      setAdding(null);
    }
  };

  return (
    <Dialog label="Add client mods" onClose={onClose} backdropClassName="modsearch-scrim" className="modsearch" initialFocus={field}>
      <div className="modsearch-head">
        <div>
          <h2 className="modsearch-title">Add client mods</h2>
          <p className="modsearch-sub">
            For {serverName} · {Loader} {mcVersion}. They install next time you play.
          </p>
        </div>
        <button type="button" className="modsearch-close" aria-label="Close" onClick={onClose}>
          <IconSet.close size={16} />
        </button>
      </div>
      <div className="modsearch-searchbar field">
        <IconSet.search size={14} />
        <input
          ref={field}
          type="text"
          value={query}
          spellCheck={false}
          placeholder={`Search ${Loader} mods on ${label}`}
          aria-label={`Search ${Loader} mods on ${label}`}
          onChange={(event) => setQuery(event.target.value)}
        />
        {query !== '' && (
          <button type="button" className="modsearch-clear" aria-label="Clear search" onClick={() => setQuery('')}>
            <IconSet.x size={12} />
          </button>
        )}
      </div>
      {offered.length > 1 && (
        <div className="modsearch-sources" role="group" aria-label="Mod source">
          {offered.map((candidate) => (
            <button
              key={candidate.id}
              type="button"
              className="modsearch-chip"
              aria-pressed={candidate.id === providerId}
              onClick={() => {
                setProviderId(candidate.id);
                setNote(null);
              }}
            >
              {candidate.label}
            </button>
          ))}
        </div>
      )}
      {note &&
        (note.kind === 'error' ? (
          <p className="modsearch-error" role="alert">
            <IconSet.info size={14} /> {note.text}
          </p>
        ) : (
          <p className="modsearch-note" role="status">
            <IconSet.info size={14} /> {note.text}
          </p>
        ))}
      <div className="modsearch-results">
        <SearchResults search={search} query={query} addedKeys={addedKeys} adding={adding} onPick={setQuery} onAdd={(hit) => void add(hit)} />
      </div>
      <div className="modsearch-foot">
        <span className="tnum">
          {search.status === 'ready' ? counted(search.hits.length, 'result', 'results') : ''}
        </span>
        <span className="muted">Results from {label}</span>
      </div>
    </Dialog>
  );
}

function SearchResults({
  search,
  query,
  addedKeys,
  adding,
  onPick,
  onAdd,
}: {
  search: SearchState;
  query: string;
  addedKeys: ReadonlySet<string>;
  adding: string | null;
  onPick: (text: string) => void;
  onAdd: (hit: CatalogueProject) => void;
}) {
  if (search.status === 'idle') {
    return (
      <div className="modsearch-hint">
        <IconSet.puzzle size={22} />
        <p>Bring your own client mods — shaders, minimaps, performance tweaks, sound packs, and more.</p>
        <div className="modsearch-suggestions">
          {SUGGESTIONS.map((text) => (
            <button key={text} type="button" className="modsearch-chip" onClick={() => onPick(text)}>
              {text}
            </button>
          ))}
        </div>
      </div>
    );
  }
  if (search.status === 'loading') {
    return (
      <>
        {[0, 1, 2, 3, 4].map((row) => (
          <div key={row} className="modsearch-skel" aria-hidden="true" />
        ))}
      </>
    );
  }
  if (search.status === 'error') return <p className="modsearch-state muted">{search.message}</p>;
  if (search.hits.length === 0) return <p className="modsearch-state muted">No compatible mods match “{query.trim()}”.</p>;
  return (
    <>
      {search.hits.map((hit) => (
        <ModRow
          key={hit.projectId}
          look="search"
          title={hit.title}
          iconUrl={hit.iconUrl}
          head={
            <>
              <b>{hit.title}</b>
              {hit.author && <span className="muted"> by {hit.author}</span>}
            </>
          }
          end={<AddButton hit={hit} added={isAdded(hit, addedKeys)} adding={adding === hit.projectId} onAdd={onAdd} />}
        >
          <p className="modsearch-row-desc">{hit.description}</p>
          <div className="modsearch-row-meta">
            <span className="modsearch-downloads tnum">
              <IconSet.download size={11} /> {formatDownloads(hit.downloads)}
            </span>
            {hit.categories
              .filter((category) => !isModLoader(category))
              .slice(0, 2)
              .map((category) => (
                <span key={category} className="chip">
                  {category.replace(/-/g, ' ')}
                </span>
              ))}
          </div>
        </ModRow>
      ))}
    </>
  );
}

function AddButton({ hit, added, adding, onAdd }: { hit: CatalogueProject; added: boolean; adding: boolean; onAdd: (hit: CatalogueProject) => void }) {
  if (added) {
    return (
      <span className="modsearch-added" title="Already added">
        <IconSet.check size={13} /> Added
      </span>
    );
  }
  return (
    <button type="button" className="btn sm" title={`Add ${hit.title}`} disabled={adding} onClick={() => onAdd(hit)}>
      {adding ? (
        <>
          <IconSet.spinner className="spin" size={13} /> Adding
        </>
      ) : (
        'Add'
      )}
    </button>
  );
}
