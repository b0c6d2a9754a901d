export type DownloadArtifact = { kind: string; path: string; url: string; sizeBytes: number; sha1: string };
export function vanillaDownloads(
  world: import('./world.mjs').LaunchWorld,
  minecraftVersion: string,
  target?: { os: string; arch: string },
): DownloadArtifact[];
