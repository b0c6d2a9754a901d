export type FakeVersionInput = {
  id: string;
  number?: string;
  type?: string;
  loaders?: string[];
  gameVersions?: string[];
  published?: string;
  dependencies?: { projectId?: string; versionId?: string; type?: string }[];
  files?: unknown[];
};
export type FakeProjectInput = { id: string; slug?: string; title?: string; versions: FakeVersionInput[] };
export type FakeCatalogue = { byKey: Map<string, unknown>; versions: Map<string, unknown>; search?: unknown };
export type FakeApiReply = { status?: number; json: unknown; headers?: Record<string, string> };
export type FakeFileOf = (file: { projectId: string; versionId: string; fileName: string; url: string }) => unknown;

export const API_HOST: string;
export const CDN_HOST: string;
export function catalogue(projects: FakeProjectInput[], fileOf: FakeFileOf): FakeCatalogue;
export function answer(cat: FakeCatalogue, method: string, pathAndQuery: string): FakeApiReply | null;
