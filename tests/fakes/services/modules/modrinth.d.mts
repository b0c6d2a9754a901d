import type { FakeModule, FakeServices } from '../server.d.mts';
import type { FakeCatalogue, FakeProjectInput } from '../modrinthApi.d.mts';

export type { FakeApiReply, FakeCatalogue, FakeProjectInput, FakeVersionInput } from '../modrinthApi.d.mts';
export { answer, API_HOST, CDN_HOST } from '../modrinthApi.d.mts';

export function jarBytes(projectId: string, versionId: string): Buffer;
export function catalogue(projects: FakeProjectInput[]): FakeCatalogue;
export function fixtureCatalogue(): FakeCatalogue;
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
