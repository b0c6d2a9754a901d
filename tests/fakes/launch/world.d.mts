export type LaunchWorldOptions = {
  /** Largest generated file in bytes (64 KiB by default; Infinity for the named sizes). */
  cap?: number;
  /** Minecraft versions served: '1.20.1' and/or '1.7.10'. */
  minecraft?: string[];
  /** Objects of 1.20.1's generated asset index "5" (40 by default). */
  assetObjects?: number;
  /** Size range of those objects before the cap ([1024, 102400] by default). */
  assetSizes?: [number, number];
  fabric?: { minecraft: string; loader: string }[];
  quilt?: { minecraft: string; loader: string }[];
  forge?: { minecraft: string; loader: string }[];
  neoforge?: { minecraft: string; loader: string }[];
  /** Whether Fabric and Quilt profile libraries carry sha1 and size (true by default). */
  loaderLibraryDigests?: boolean;
  /** Exit status of the fake Forge and NeoForge installers (0 by default). */
  installerExit?: number;
};

export type ServedFile = { body: Buffer; type: string };

export type LoaderProfileEntry = { minecraft: string; loader: string; url: string; profile: any };

export type InstallerEntry = {
  minecraft: string;
  loader: string;
  versionId: string;
  url: string;
  sha1: string;
  size: number;
  /** The version profile the installer writes (versions/<id>/<id>.json). */
  profile: any;
};

export type LaunchWorld = {
  options: Required<LaunchWorldOptions>;
  /** Every file served, by URL (no query). */
  files: Map<string, ServedFile>;
  /** Every JSON document served, by URL. */
  documents: Map<string, any>;
  manifest: { url: string; size: number; sha1: string };
  versions: Record<string, { url: string; sha1: string; json: any }>;
  profiles: { fabric: LoaderProfileEntry[]; quilt: LoaderProfileEntry[] };
  installers: { forge: InstallerEntry[]; neoforge: InstallerEntry[] };
  /** The JDK the fakes were compiled with and the fake runtimes run on. */
  fakes: { jdk: string };
  /** Requests for a path of a routed host that the world does not hold. */
  misses?: string[];
  get(url: string): ServedFile | undefined;
};

export const LAUNCH_DEFAULTS: Required<LaunchWorldOptions>;
export const HOSTS: Record<string, string>;
export function mavenPath(name: string): string;
/** The JDK the world compiles its Java fakes with, or null when the machine has none. */
export function findJdk(): string | null;
export function launchWorld(options?: LaunchWorldOptions): LaunchWorld;
export function adoptiumReply(world: LaunchWorld, major: number): { link: string; stored: string; archive: Buffer; reply: any[] };
