// The server view's loadout: the server's mods with the player's switches and version choices,
// the compatibility banner and the update offer. The switches live in the library entry.
import { useMemo } from 'react';
import { useCompatibility, type CompatibilityState } from '../instance/catalogue/useCompatibility';
import { instanceUpdateState } from '../instance/instanceOps';
import { modKey } from '../instance/modEntry';
import { setDisabledMods, setModVersionOverride, useSettings } from '../instance/stores';
import { capitalize, formatBytes, IconSet, plural } from '../ui';
import { ModList } from './ModList';
import { reportCounts, resultsByKey, type SectionProps } from './serverModel';

type LoadoutSectionProps = SectionProps & { onRefresh: () => void; onUpdate: () => void };

export function LoadoutSection({ entry, manifestState, onRefresh, onUpdate }: LoadoutSectionProps) {
  const settings = useSettings();
  const disabled = useMemo<ReadonlySet<string>>(() => new Set(entry.disabledMods ?? []), [entry.disabledMods]);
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
