// A loadout's mods (or the player's add-ons): icon, size, reason, compatibility state, a version
// selector, an install switch for optional mods and a remove button. It only shows and reports.
import type { CompatibilityResult } from '../instance/catalogue';
import { modKey, type ModEntry } from '../instance/modEntry';
import { formatBytes, IconSet } from '../ui';
import { ModRow } from './ModRow';
import './modList.css';

const STATUS_LABELS: Record<string, string> = {
  repaired: 'Compatible build',
  updated: 'Update ready',
  pinned: 'Pinned',
  loadout: 'Loadout',
  incompatible: 'Needs attention',
  unchecked: 'Not checked',
};

export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? 'Compatible';
}

function automaticLabel(result: CompatibilityResult, policy: string): string {
  // A mod whose catalogue could not be asked keeps the loadout's build; nothing says none fits.
  if (result.status === 'unchecked') return 'Automatic · loadout';
  if (result.versions.length === 0) return 'No compatible versions';
  if (policy === 'latest') return 'Automatic · latest';
  if (policy === 'loadout') return 'Automatic · loadout';
  return 'Automatic · compatible';
}

export type VersionSelectProps = {
  mod: ModEntry;
  result: CompatibilityResult;
  value: string | null | undefined;
  policy: string;
  onChange: (value: string | null) => void;
};

export function VersionSelect({ mod, result, value, policy, onChange }: VersionSelectProps) {
  return (
    <div className="modrow-version">
      <span className={`modrow-status is-${result.status}`}>{statusLabel(result.status)}</span>
      <select
        aria-label={`Version for ${mod.title}`}
        value={value ?? ''}
        onChange={(event) => onChange(event.target.value === '' ? null : event.target.value)}
      >
        <option value="">{automaticLabel(result, policy)}</option>
        <option value="loadout">Loadout · {mod.versionNumber || mod.versionId}</option>
        {result.versions.map((candidate) => (
          <option key={candidate.entry.versionId} value={candidate.entry.versionId}>
            {candidate.entry.versionNumber || candidate.entry.versionId}
            {candidate.versionType === 'release' ? '' : ` · ${candidate.versionType}`}
          </option>
        ))}
      </select>
    </div>
  );
}

/** The check's line for one mod: its detail, else the build it will really use, else nothing. */
export function compatibilityText(mod: ModEntry, result: CompatibilityResult | undefined): string | null {
  if (!result) return null;
  if (result.detail) return result.detail;
  const selected = result.selected?.versionNumber;
  if (selected && selected !== mod.versionNumber) return `Will use ${selected}`;
  return null;
}

const COMPAT_TONES: Partial<Record<string, string>> = { incompatible: 'modrow-compat bad', unchecked: 'modrow-compat is-unchecked' };

function CompatibilityLine({ mod, result }: { mod: ModEntry; result: CompatibilityResult | undefined }) {
  const text = compatibilityText(mod, result);
  if (text === null) return null;
  return <div className={COMPAT_TONES[result!.status] ?? 'modrow-compat'}>{text}</div>;
}

export type ModListProps = {
  mods: readonly ModEntry[];
  disabledKeys?: ReadonlySet<string>;
  onToggle?: (key: string, on: boolean) => void;
  compatibility?: ReadonlyMap<string, CompatibilityResult>;
  versionOverrides?: Readonly<Record<string, string>>;
  versionPolicy?: string;
  onVersionChange?: (key: string, value: string | null) => void;
  onRemove?: (key: string) => void;
  className?: string;
};

export function ModList({
  mods,
  disabledKeys,
  onToggle,
  compatibility,
  versionOverrides,
  versionPolicy = 'compatible',
  onVersionChange,
  onRemove,
  className,
}: ModListProps) {
  return (
    <ul className={className ? `modlist ${className}` : 'modlist'} aria-label="Mods in this loadout">
      {mods.map((mod) => {
        const key = modKey(mod);
        const switchable = !!onToggle && !mod.required;
        const installed = !switchable || !disabledKeys?.has(key);
        const result = compatibility?.get(key);
        return (
          <ModRow
            key={mod.projectId || mod.slug || mod.fileName}
            look="list"
            title={mod.title}
            iconUrl={mod.iconUrl}
            off={switchable && !installed}
            head={
              <>
                <span className="modrow-name" title={mod.title}>
                  {mod.title}
                </span>
                {!mod.required && !switchable && <span className="modrow-tag">Optional</span>}
                <span className="modrow-size tnum">{formatBytes(mod.fileSizeBytes)}</span>
              </>
            }
            end={
              <>
                {onVersionChange && result && (
                  <VersionSelect
                    mod={mod}
                    result={result}
                    value={versionOverrides?.[key]}
                    policy={versionPolicy}
                    onChange={(value) => onVersionChange(key, value)}
                  />
                )}
                {/* A required mod keeps the switch's place, so that the sizes line up. */}
                {onToggle && !switchable && <span className="modrow-switch" aria-hidden="true" />}
                {switchable && (
                  <label className="modrow-switch" title={installed ? 'Installed' : 'Skipped'}>
                    <input
                      type="checkbox"
                      aria-label={`Install ${mod.title}`}
                      checked={installed}
                      onChange={(event) => onToggle!(key, event.target.checked)}
                    />
                  </label>
                )}
                {onRemove && (
                  <button
                    type="button"
                    className="modrow-remove"
                    aria-label={`Remove ${mod.title}`}
                    title={`Remove ${mod.title}`}
                    onClick={() => onRemove(key)}
                  >
                    <IconSet.x size={14} />
                  </button>
                )}
              </>
            }
          >
            {mod.reason !== '' && (
              <div className="modrow-reason" title={mod.reason}>
                {mod.reason}
              </div>
            )}
            <CompatibilityLine mod={mod} result={result} />
          </ModRow>
        );
      })}
    </ul>
  );
}
