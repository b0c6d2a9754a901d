// The catalogue layer as the rest of the page uses it. The page's own providers (over the shell's
// fetch bridge) are in ./registry; the React hook in ./useCompatibility.
export * from './errors';
export * from './records';
export { CatalogueJsonClient, pageFetch, type Fetcher, type FetcherReply, type FetcherInit } from './jsonClient';
export { ModrinthClient, ModrinthError, ModrinthNotFoundError, ModrinthRateLimitedError } from './modrinth';
export { CurseForgeClient } from './curseforge';
export * from './providers';
export * from './compatibility';
