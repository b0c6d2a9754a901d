// What the confirm screen says about a loadout: the one compatibility banner and the summary
// rows, worked out from the manifest and the state of its compatibility check.
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { CompatibilityReport } from '../instance/catalogue/compatibility';
import { loaderDisplayName } from '../instance/catalogue/providers';
import type { CompatibilityState } from '../instance/catalogue/useCompatibility';
import { counted, formatBytes, plural } from '../ui';

export type ConfirmBanner =
  | { kind: 'checking'; text: string }
  | { kind: 'blockers'; bold: string; line: string }
  | { kind: 'fixes'; bold: string; line: string }
  | { kind: 'unchecked'; text: string };

function countStatus(report: CompatibilityReport, status: string): number {
  return report.results.filter((result) => result.status === status).length;
}

/** The first banner that applies, or null when none does. */
export function confirmBanner(manifest: LoadoutManifest, check: CompatibilityState): ConfirmBanner | null {
  if (check.status === 'loading') {
    return { kind: 'checking', text: `Checking ${counted(manifest.mods.length, 'mod', 'mods')} for Minecraft ${manifest.mcVersion}…` };
  }
  if (check.status !== 'ready') return null;
  const { report } = check;
  if (report.blockers.length > 0) {
    return {
      kind: 'blockers',
      bold: `${report.blockers.length} incompatible ${plural(report.blockers.length, 'mod', 'mods')}`,
      line: 'No installation will start. Expand Mods to see what needs a host update.',
    };
  }
  const repaired = countStatus(report, 'repaired');
  const updated = countStatus(report, 'updated');
  if (repaired > 0 || updated > 0) {
    const bold =
      repaired > 0
        ? `${repaired} compatibility ${plural(repaired, 'fix', 'fixes')} ready`
        : `${updated} mod ${plural(updated, 'update', 'updates')} ready`;
    const added = report.dependencies.length;
    const libraries = added > 0 ? ` and will add ${added} required ${plural(added, 'library', 'libraries')}` : '';
    return { kind: 'fixes', bold, line: `Tarnel selected builds made for Minecraft ${manifest.mcVersion}${libraries}.` };
  }
  const unchecked = countStatus(report, 'unchecked');
  if (unchecked > 0) {
    return { kind: 'unchecked', text: `Could not verify ${counted(unchecked, 'mod', 'mods')}; the signed loadout versions will be used.` };
  }
  return null;
}

export function loaderText(manifest: LoadoutManifest): string {
  if (manifest.loader === 'vanilla') return 'None (vanilla client)';
  return `${loaderDisplayName(manifest.loader)} ${manifest.loaderVersion}`.trim();
}

/** The "Mods" row's count, or null when the loadout has none. */
export function modsCountText(manifest: LoadoutManifest): string | null {
  const total = manifest.mods.length;
  if (total === 0) return null;
  const required = manifest.mods.filter((mod) => mod.required).length;
  return required === total ? `${total}` : `${total} (${required} required)`;
}

/** Only the mods are counted: the client and the loader are not known before planning. */
export function downloadSizeText(manifest: LoadoutManifest): string {
  return formatBytes(manifest.mods.reduce((total, mod) => total + mod.fileSizeBytes, 0));
}

export type InstallButton = { disabled: boolean; busy: boolean; label: string };

export function installButton(check: CompatibilityState): InstallButton {
  const busy = check.status === 'loading';
  const blocked = check.status === 'ready' && check.report.blockers.length > 0;
  return { disabled: busy || blocked, busy, label: blocked ? 'Resolve compatibility first' : 'Install & Play' };
}
