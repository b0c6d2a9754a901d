// The checks a loadout manifest must pass before anything of it is downloaded or launched.
import { PROVIDER_DOWNLOAD_HOSTS } from '../instance/catalogue/providers';
import { LOADERS, MOD_LOADERS, parseModEntries, parseVersion, type Loader, type ModEntry } from '../instance/modEntry';
import type { LoadoutManifest } from './loadoutManifest';
import { formatServerAddress, parseServerAddress } from './serverAddress';

/** The catalogues' file hosts (Modrinth's, then CurseForge's domain), then GitHub's and GitLab's. */
export const acceptedDownloadHosts: readonly string[] = [
  ...PROVIDER_DOWNLOAD_HOSTS,
  'github.com',
  'raw.githubusercontent.com',
  'gitlab.com',
];

export function isAcceptedDownloadHost(address: string): boolean {
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase();
  } catch {
    return false;
  }
  return acceptedDownloadHosts.some((accepted) => host === accepted || host.endsWith(`.${accepted}`));
}

export type PackSummary = { mcVersion: string; loader: string; loaderVersion: string; mods: readonly ModEntry[] };
export type PackCheck = { ok: boolean; errors: string[] };

function isModLoader(loader: string): boolean {
  return (MOD_LOADERS as readonly string[]).includes(loader);
}

function modErrors(mods: readonly ModEntry[]): string[] {
  const errors: string[] = [];
  const seen = new Set<string>();
  for (const mod of mods) {
    const quoted = `"${mod.slug}"`;
    const key = mod.slug.toLowerCase();
    if (seen.has(key)) errors.push(`${quoted} is listed more than once.`);
    seen.add(key);
    if (!mod.versionId || !mod.fileName || !mod.downloadUrl || !mod.sha1 || !(mod.fileSizeBytes > 0)) {
      errors.push(`${quoted} is missing resolved file metadata.`);
    } else if (!isAcceptedDownloadHost(mod.downloadUrl)) {
      errors.push(`${quoted} download URL is not a host launchers accept.`);
    }
  }
  return errors;
}

export function validatePack(pack: PackSummary): PackCheck {
  const errors: string[] = [];
  if (pack.mcVersion.trim() === '') errors.push('Minecraft version is required.');
  else if (parseVersion(pack.mcVersion) === null) errors.push('Minecraft version must be an explicit release.');
  if (pack.loader === 'vanilla') {
    if (pack.loaderVersion.trim() !== '') errors.push('A vanilla manifest cannot pin a loader version.');
    if (pack.mods.length > 0) errors.push('A vanilla manifest cannot carry mods.');
  } else {
    if (!isModLoader(pack.loader)) errors.push('A supported mod loader is required.');
    if (pack.mods.length > 0 && pack.loaderVersion.trim() === '') errors.push('Loader version is required.');
    errors.push(...modErrors(pack.mods));
  }
  return { ok: errors.length === 0, errors };
}

function isLoader(value: unknown): value is Loader {
  return typeof value === 'string' && (LOADERS as readonly string[]).includes(value);
}

/** The accepted manifest, or an Error with the first rule that the document breaks. */
export function validateLoadoutManifest(document: unknown): LoadoutManifest {
  if (typeof document !== 'object' || document === null) throw new Error('Loadout manifest is not an object.');
  const record = document as Record<string, unknown>;
  const { mcVersion, loaderVersion, loader, mods } = record;
  if (typeof mcVersion !== 'string' || typeof loaderVersion !== 'string') {
    throw new Error('Loadout manifest is missing version fields.');
  }
  if (!isLoader(loader)) throw new Error(`Loadout manifest has an unsupported loader: ${String(loader)}.`);
  if (!Array.isArray(mods)) throw new Error('Loadout manifest has no mods list.');
  const entries = parseModEntries(mods);
  if (entries.length < mods.length) throw new Error('Loadout manifest has malformed mod entries.');
  const check = validatePack({ mcVersion, loader, loaderVersion, mods: entries });
  if (!check.ok) throw new Error(`Untrusted or invalid loadout manifest: ${check.errors.join('; ')}`);

  const address = parseServerAddress(record.serverAddress);
  const manifest: LoadoutManifest = {
    name: typeof record.name === 'string' && record.name.trim() !== '' ? record.name : 'Client pack',
    summary: typeof record.summary === 'string' ? record.summary : null,
    mcVersion,
    loader,
    loaderVersion,
    mods: entries,
    hash: typeof record.hash === 'string' ? record.hash : '',
  };
  if (address) manifest.serverAddress = formatServerAddress(address);
  return manifest;
}
