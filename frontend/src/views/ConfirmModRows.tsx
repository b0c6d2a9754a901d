// The confirm screen's read-only list of a loadout's mods: icon, name, size, reason and what the
// compatibility check decided for each (no switches, no version choices here).
import type { CompatibilityResult } from '../instance/catalogue/compatibility';
import { modKey, type ModEntry } from '../instance/modEntry';
import { formatBytes } from '../ui';
import { ModIcon } from './ModList';

/** The check's line for one mod: its detail, else the build it will really use, else nothing. */
export function compatibilityLine(mod: ModEntry, result: CompatibilityResult | undefined): string | null {
  if (!result) return null;
  if (result.detail) return result.detail;
  if (result.selected && result.selected.versionNumber !== mod.versionNumber) return `Will use ${result.selected.versionNumber}`;
  return null;
}

export function ConfirmModRows({ mods, results }: { mods: readonly ModEntry[]; results: ReadonlyMap<string, CompatibilityResult> }) {
  return (
    <ul className="modlist" aria-label="Mods in this loadout">
      {mods.map((mod) => {
        const result = results.get(modKey(mod));
        const line = compatibilityLine(mod, result);
        return (
          <li key={mod.projectId || mod.slug || mod.fileName} className="modrow">
            <ModIcon mod={mod} size={18} />
            <div className="modrow-body">
              <div className="modrow-head">
                <span className="modrow-name" title={mod.title}>
                  {mod.title}
                </span>
                {!mod.required && <span className="modrow-tag">Optional</span>}
                <span className="modrow-size tnum">{formatBytes(mod.fileSizeBytes)}</span>
              </div>
              {mod.reason !== '' && (
                <div className="modrow-reason" title={mod.reason}>
                  {mod.reason}
                </div>
              )}
              {line !== null && (
                <div className={result?.status === 'incompatible' ? 'modrow-compat bad' : 'modrow-compat'}>{line}</div>
              )}
            </div>
          </li>
        );
      })}
    </ul>
  );
}
