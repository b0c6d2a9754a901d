// The page of one installed loadout: the server's identity and live numbers, the loadout's mods
// with the player's choices, the player's own add-ons, and play, reinstall, folder and uninstall.
import { useEffect, useMemo, useState, type ComponentType } from 'react';
import { regionLabel, type DirectoryNode, type DirectoryServer } from '../directory/directory';
import { directoryServerFor } from '../directory/directoryEntries';
import { openInBrowser, serverPageUrl } from '../directory/homeService';
import { isModLoader, type CompatibilityResult } from '../instance/catalogue';
import { useCompatibility, type CompatibilityState } from '../instance/catalogue/useCompatibility';
import * as instanceOps from '../instance/instanceOps';
import { instanceUpdateState } from '../instance/instanceOps';
import { modKey, type ModEntry } from '../instance/modEntry';
import { isDesktopShell } from '../shell/bridge';
import type { LibraryEntry } from '../instance/library';
import { setDisabledMods, setExtraMods, setModVersionOverride, useSettings } from '../instance/stores';
import { capitalize, formatBytes, hostOf, IconSet, monogram, plural, ServerTile, tileColors, timeAgo } from '../ui';
import { AddModsDialog as RealAddModsDialog, type AddModsDialogProps } from './AddModsDialog';
import { ModList } from './ModList';
import { reportCounts, useInstalledBytes, useLoadoutManifest, type ManifestFetch, type ManifestState } from './serverModel';
import './serverView.css';
import { messageOf } from '../lib/failure';

export type InstanceOps = Pick<typeof instanceOps, 'revealInstanceDir' | 'instanceSizeBytes' | 'uninstallInstance' | 'clearInstanceCache'>;

export type ServerViewProps = {
  entry: LibraryEntry;
  servers: DirectoryServer[];
  nodes: DirectoryNode[];
  onBack: () => void;
  onPlay: (entry: LibraryEntry) => void;
  onUninstalled: () => void;
  /** Test seams, with the real ones by default. */
  ops?: InstanceOps;
  fetchManifest?: ManifestFetch;
  confirm?: (question: string) => boolean;
  AddModsDialog?: ComponentType<AddModsDialogProps>;
};

const realConfirm = (question: string) => window.confirm(question);

// The removal question opens at the page's foot: brought into sight as it appears.
const scrollIntoView = (element: HTMLElement | null) => element?.scrollIntoView?.({ block: 'nearest' });

function resultsByKey(state: CompatibilityState): Map<string, CompatibilityResult> {
  const byKey = new Map<string, CompatibilityResult>();
  if (state.status === 'ready') for (const result of state.report.results) byKey.set(modKey(result.original), result);
  return byKey;
}

function Stat({ icon: Icon, label, value, mono }: { icon: (typeof IconSet)[keyof typeof IconSet]; label: string; value: string; mono?: boolean }) {
  return (
    <div className="sd-stat">
      <Icon size={15} />
      <span className="sd-stat-label">{label}</span>
      <span className={mono ? 'tele' : 'tnum'} title={value}>
        {value}
      </span>
    </div>
  );
}

export function ServerView({
  entry,
  servers,
  nodes,
  onBack,
  onPlay,
  onUninstalled,
  ops = instanceOps,
  fetchManifest,
  confirm = realConfirm,
  AddModsDialog = RealAddModsDialog,
}: ServerViewProps) {
  const [retry, setRetry] = useState(0);
  const [sizeReload, setSizeReload] = useState(0);
  const [confirming, setConfirming] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [reinstalling, setReinstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const manifestState = useLoadoutManifest(entry, retry, fetchManifest);
  const bytes = useInstalledBytes(entry.loadoutId, sizeReload, ops.instanceSizeBytes);
  const shell = isDesktopShell();
  const server = directoryServerFor(entry, servers);
  const node = server ? (nodes.find((candidate) => candidate.code === server.lastIngestNode) ?? null) : null;
  const manifest = manifestState.status === 'ready' ? manifestState.manifest : null;
  const loader = manifest?.loader ?? entry.loader;
  const mcVersion = manifest?.mcVersion ?? entry.mcVersion;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || removing || document.querySelector('.modsearch')) return;
      if (confirming) setConfirming(false);
      else onBack();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [confirming, removing, onBack]);

  const remove = async () => {
    setRemoving(true);
    setError(null);
    try {
      await ops.uninstallInstance(entry.loadoutId);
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
    if (!confirm(question)) return;
    setReinstalling(true);
    setError(null);
    try {
      await ops.clearInstanceCache(entry.loadoutId);
      setSizeReload((count) => count + 1);
    } catch (failure) {
      setError(messageOf(failure, "Couldn't reinstall this server."));
    } finally {
      setReinstalling(false);
    }
  };

  const onDisk = bytes === undefined ? '…' : bytes > 0 ? formatBytes(bytes) : 'Not installed';
  return (
    <div className="lw-content">
      <div className="content-scroll sd-scroll">
        <button type="button" className="sd-back" onClick={onBack}>
          <IconSet.chevron size={16} className="sd-back-chev" /> Servers
        </button>

        <section className="sd-hero">
          <ServerTile className="sd-hero-icon" monogram={monogram(entry.name)} colors={tileColors(entry.loadoutId)} />
          <div className="sd-hero-main">
            <h1 className="sd-name">{entry.name}</h1>
            <div className="sd-host tele" title={entry.tarnelOrigin}>
              {hostOf(entry.tarnelOrigin)}
            </div>
            <div className="sd-chips">
              {loader && <span className="chip loader">{capitalize(loader)}</span>}
              {mcVersion && <span className="chip ver">{mcVersion}</span>}
              {server && (
                <span className="online sd-online">
                  <span className={server.isOnline === false ? 'dot' : 'dot on'} /> {server.online} / {server.cap} online
                </span>
              )}
            </div>
            {entry.summary && <p className="sd-summary">{entry.summary}</p>}
          </div>
          <div className="sd-hero-actions">
            <button type="button" className="btn btn-primary lg" onClick={() => onPlay(entry)}>
              <IconSet.play size={16} /> Play
            </button>
            <button type="button" className="btn lg" onClick={() => void openInBrowser(server ? serverPageUrl(server.id) : entry.tarnelOrigin)}>
              <IconSet.external size={15} /> Server page
            </button>
          </div>
        </section>

        <div className="sd-stats">
          <Stat icon={IconSet.clock} label="Last played" value={timeAgo(entry.lastPlayedAt)} />
          <Stat icon={IconSet.people} label="Players" value={server ? `${server.online} / ${server.cap}` : '—'} />
          {shell && <Stat icon={IconSet.hdd} label="On disk" value={onDisk} />}
          <Stat icon={IconSet.compass} label="Region" value={server ? regionLabel(server.serverLocation.region) : 'Private'} />
          {manifest?.serverAddress && <Stat icon={IconSet.terminal} label="Address" value={manifest.serverAddress} mono />}
        </div>

        {node && (
          <div className="sd-ingest tele">
            INGEST · <b>{node.code.toUpperCase()}</b> {node.locality}
          </div>
        )}

        <div className="sd-sections">
          <LoadoutSection entry={entry} manifestState={manifestState} onRefresh={() => setRetry((count) => count + 1)} onUpdate={() => onPlay(entry)} />
          <AddOnsSection entry={entry} manifestState={manifestState} AddModsDialog={AddModsDialog} />
        </div>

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
                  <button type="button" className="btn btn-ghost" onClick={() => void ops.revealInstanceDir(entry.loadoutId).catch(() => undefined)}>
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
      </div>
    </div>
  );
}


type SectionProps = { entry: LibraryEntry; manifestState: ManifestState };

export function LoadoutSection({ entry, manifestState, onRefresh, onUpdate }: SectionProps & { onRefresh: () => void; onUpdate: () => void }) {
  const settings = useSettings();
  const [disabled, setDisabled] = useState<ReadonlySet<string>>(() => new Set(entry.disabledMods ?? []));
  const manifest = manifestState.status === 'ready' ? manifestState.manifest : null;
  const overrides = entry.modVersionOverrides;
  const compatibility = useCompatibility({ pack: manifest, policy: settings.modUpdatePolicy, overrides });
  const results = useMemo(() => resultsByKey(compatibility), [compatibility]);
  const counts = compatibility.status === 'ready' ? reportCounts(compatibility.report) : null;
  const updateState = manifest ? instanceUpdateState(entry.installedHash, manifest.hash) : 'unknown';
  const offCount = manifest ? manifest.mods.filter((mod) => !mod.required && disabled.has(modKey(mod))).length : 0;

  const toggle = (key: string, on: boolean) => {
    const next = new Set(disabled);
    if (on) next.delete(key);
    else next.add(key);
    setDisabled(next);
    setDisabledMods(entry.loadoutId, [...next]);
  };

  return (
    <section className="sd-section">
      <div className="sd-section-head">
        <h2>Loadout</h2>
        {offCount > 0 && <span className="sd-section-note">{offCount} off</span>}
        <button
          type="button"
          className="sd-refresh"
          title="Check the tarnel for a loadout change"
          aria-label="Check for updates"
          disabled={manifestState.status === 'loading'}
          onClick={onRefresh}
        >
          {manifestState.status === 'loading' ? <IconSet.spinner className="spin" size={13} /> : <IconSet.refresh size={13} />} Check for updates
        </button>
      </div>

      {updateState === 'update-available' && (
        <div className="sd-update" role="status">
          <IconSet.download size={16} />
          <span>
            <b>Update available</b> {entry.name} changed its loadout since you installed it.
          </span>
          <button type="button" className="btn sm btn-primary sd-update-btn" onClick={onUpdate}>
            <IconSet.play size={13} /> Update &amp; play
          </button>
        </div>
      )}

      {manifest && <CompatibilityBanner state={compatibility} mcVersion={manifest.mcVersion} counts={counts} />}

      {manifest && manifest.mods.length > 0 && (
        <div className="sd-loadout-meta">
          {manifest.loader && (
            <>
              <span>{`${capitalize(manifest.loader)}${manifest.loaderVersion ? ` ${manifest.loaderVersion}` : ''}`}</span>
              <span className="sd-dot">·</span>
            </>
          )}
          <span>
            {manifest.mods.length} {plural(manifest.mods.length, 'mod', 'mods')}
          </span>
          <span className="sd-dot">·</span>
          <span className="tnum">{formatBytes(manifest.mods.reduce((sum, mod) => sum + mod.fileSizeBytes, 0))}</span>
        </div>
      )}
      {manifest && manifest.mods.some((mod) => !mod.required) && (
        <p className="sd-section-hint">Optional extras are on by default. Switch off any you don't want — changes apply next time you play.</p>
      )}

      {manifestState.status === 'loading' ? (
        <div className="sd-state">
          <IconSet.spinner className="spin" size={14} /> Loading the loadout…
        </div>
      ) : manifestState.status === 'error' ? (
        <div className="sd-state">
          <span className="muted">Couldn't load the mod list.</span>
          <button type="button" className="btn sm" onClick={onRefresh}>
            <IconSet.refresh size={13} /> Retry
          </button>
        </div>
      ) : manifestState.manifest.mods.length === 0 ? (
        <div className="sd-state muted">
          No mods — just {capitalize(manifestState.manifest.loader)} {manifestState.manifest.mcVersion}.
        </div>
      ) : (
        <ModList
          className="sd-modlist"
          mods={manifestState.manifest.mods}
          disabledKeys={disabled}
          onToggle={toggle}
          compatibility={results}
          versionOverrides={overrides}
          versionPolicy={settings.modUpdatePolicy}
          onVersionChange={(key, value) => setModVersionOverride(entry.loadoutId, key, value)}
        />
      )}
    </section>
  );
}

function CompatibilityBanner({ state, mcVersion, counts }: { state: CompatibilityState; mcVersion: string; counts: ReturnType<typeof reportCounts> | null }) {
  if (state.status === 'loading') {
    return (
      <div className="sd-compat is-checking" role="status">
        <IconSet.spinner className="spin" size={14} /> Checking mod compatibility for Minecraft {mcVersion}…
      </div>
    );
  }
  if (!counts) return null;
  if (counts.blockers > 0) {
    return (
      <div className="sd-compat is-blocked" role="alert">
        <IconSet.info size={16} />
        <span>
          <b>
            {counts.blockers} {plural(counts.blockers, 'mod needs', 'mods need')} a compatible version
          </b>{' '}
          Choose a Minecraft {mcVersion} build below, or ask the host to update the loadout if none exists.
        </span>
      </div>
    );
  }
  if (counts.repaired + counts.updated === 0) return null;
  const headline =
    counts.repaired > 0
      ? `${counts.repaired} compatibility ${plural(counts.repaired, 'fix', 'fixes')} ready`
      : `${counts.updated} ${plural(counts.updated, 'update', 'updates')} ready`;
  const libraries =
    counts.dependencies > 0 ? ` and add ${counts.dependencies} required ${plural(counts.dependencies, 'library', 'libraries')}` : '';
  return (
    <div className="sd-compat" role="status">
      <IconSet.check size={16} />
      <span>
        <b>{headline}</b> Tarnel will apply the selected versions{libraries} next time you play.
      </span>
    </div>
  );
}

export function AddOnsSection({ entry, manifestState, AddModsDialog }: SectionProps & { AddModsDialog: ComponentType<AddModsDialogProps> }) {
  const settings = useSettings();
  const [extras, setExtras] = useState<ModEntry[]>(() => entry.extraMods ?? []);
  const [dialogOpen, setDialogOpen] = useState(false);
  const manifest = manifestState.status === 'ready' ? manifestState.manifest : null;
  const loader = manifest?.loader ?? entry.loader;
  const mcVersion = manifest?.mcVersion ?? entry.mcVersion;
  const possible = !!manifest && isModLoader(loader);
  const overrides = entry.modVersionOverrides;
  const pack = useMemo(() => (manifest ? { mods: extras, loader, mcVersion } : null), [manifest, extras, loader, mcVersion]);
  const compatibility = useCompatibility({ pack, policy: settings.modUpdatePolicy, overrides });
  const results = useMemo(() => resultsByKey(compatibility), [compatibility]);
  const blockers = compatibility.status === 'ready' ? compatibility.report.blockers.length : 0;
  const addedKeys = useMemo(() => {
    const keys = new Set<string>();
    for (const mod of [...(manifest?.mods ?? []), ...extras]) {
      if (mod.projectId) keys.add(mod.projectId);
      if (mod.slug) keys.add(mod.slug);
    }
    return keys;
  }, [manifest, extras]);

  const store = (next: ModEntry[]) => {
    setExtras(next);
    setExtraMods(entry.loadoutId, next);
  };
  const add = (mods: ModEntry[]) => {
    const keys = new Set(extras.map(modKey));
    const fresh = mods.filter((mod) => !keys.has(modKey(mod)) && keys.add(modKey(mod)));
    if (fresh.length > 0) store([...extras, ...fresh]);
  };
  const remove = (key: string) => {
    store(extras.filter((mod) => modKey(mod) !== key));
    setModVersionOverride(entry.loadoutId, key, null);
  };
  const openDialog = () => setDialogOpen(true);

  return (
    <section className="sd-section">
      <div className="sd-section-head">
        <h2>Your add-ons</h2>
        {extras.length > 0 && <span className="sd-section-count tnum">{extras.length}</span>}
        {possible && (
          <button type="button" className="btn sm sd-add" onClick={openDialog}>
            <IconSet.plus size={14} /> Add mods
          </button>
        )}
      </div>
      {!possible ? (
        <div className="sd-state muted">Client add-ons are available on modded servers.</div>
      ) : extras.length === 0 ? (
        <div className="sd-addons-empty">
          <IconSet.puzzle size={22} className="sd-addons-empty-ico" />
          <p>Bring your own client mods — shaders, minimaps, tweaks — on top of this server's pack.</p>
          <button type="button" className="btn btn-primary sm" onClick={openDialog}>
            <IconSet.plus size={14} /> Add mods
          </button>
        </div>
      ) : (
        <>
          {blockers > 0 && (
            <div className="sd-compat is-blocked" role="alert">
              <IconSet.info size={15} />
              <span>
                <b>
                  {blockers}
                  {plural(blockers, ' add-on needs', ' add-ons need')} attention
                </b>{' '}
                Choose a compatible version or remove it before playing.
              </span>
            </div>
          )}
          <ModList
            className="sd-modlist sd-addonlist"
            mods={extras}
            compatibility={results}
            versionOverrides={overrides}
            versionPolicy={settings.modUpdatePolicy}
            onVersionChange={(key, value) => setModVersionOverride(entry.loadoutId, key, value)}
            onRemove={remove}
          />
          <p className="sd-section-hint">
            {compatibility.status === 'loading' ? 'Checking compatible versions…' : 'Updates and version choices apply next time you play.'}
          </p>
        </>
      )}
      {dialogOpen && (
        <AddModsDialog
          serverName={entry.name}
          loader={loader}
          mcVersion={mcVersion}
          addedKeys={addedKeys}
          onAdd={add}
          onClose={() => setDialogOpen(false)}
        />
      )}
    </section>
  );
}
