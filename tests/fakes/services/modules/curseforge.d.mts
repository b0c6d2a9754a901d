import type { FakeModule, FakeServices } from '../server.d.mts';

export const API_HOST: string;
export const CDN_HOST: string;
export function jeiMod(): Record<string, unknown> & { id: number; slug: string; latestFiles: Record<string, unknown>[] };
export function answer(
  mods: unknown[],
  method: string,
  pathAndQuery: string,
  body: unknown,
): { status?: number; json: unknown } | null;
export function serveMods(fake: FakeServices, mods: unknown[]): void;
declare const module: FakeModule;
export default module;
