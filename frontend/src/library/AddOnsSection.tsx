// The server view's add-ons: the player's own mods on top of the server's pack, kept in the
// library entry, and the dialog that adds them.
import { useMemo, useState } from 'react';
import { isModLoader } from '../instance/catalogue';
import { useCompatibility } from '../instance/catalogue/useCompatibility';
import { modKey, type ModEntry } from '../instance/modEntry';
import { setExtraMods, setModVersionOverride, useSettings } from '../instance/stores';
import { IconSet, plural } from '../ui';
import { AddModsDialog } from './AddModsDialog';
import { ModList } from './ModList';
import { resultsByKey, type SectionProps } from './serverModel';

export function AddOnsSection({ entry, manifestState }: SectionProps) {
  const settings = useSettings();
  const extras = useMemo(() => entry.extraMods ?? [], [entry.extraMods]);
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

  const store = (next: ModEntry[]) => setExtraMods(entry.loadoutId, next);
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
