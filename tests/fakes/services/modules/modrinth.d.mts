import type { FakeModule, FakeServices } from '../server.d.mts';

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

export const API_HOST: string;
export const CDN_HOST: string;
export function jarBytes(projectId: string, versionId: string): Buffer;
export function catalogue(projects: FakeProjectInput[]): FakeCatalogue;
export function fixtureCatalogue(): FakeCatalogue;
export function answer(cat: FakeCatalogue, method: string, pathAndQuery: string): FakeApiReply | null;
export function serveCatalogue(fake: FakeServices, cat: FakeCatalogue): void;
export type SamplePack = {
  loader: string;
  mcVersion: string;
  projects: FakeProjectInput[];
  mods: import('../../../../frontend/src/instance/modEntry').ModEntry[];
  neededRequests: number;
  replaced: number;
  newDependencies: number;
};
export function samplePack(count?: number): SamplePack;
declare const module: FakeModule;
export default module;
