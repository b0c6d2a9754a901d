// The page's catalogue providers: the shell's fetch bridge (or the preview's fetch), the
// launcher's user agent and the build's CurseForge key. Made once, kept for the page's life.
import { curseForgeApiKey } from './buildSettings';
import { catalogueFetch } from './catalogueFetch';
import { createProviderRegistry, type ModProvider } from './providers';

export const pageProviders = createProviderRegistry({ fetcher: catalogueFetch, curseForgeApiKey });

export function providerFor(id: string = 'modrinth'): ModProvider {
  return pageProviders.providerFor(id);
}

export function availableProviders(): ModProvider[] {
  return pageProviders.availableProviders();
}

export function isProviderAvailable(id: string): boolean {
  return pageProviders.isProviderAvailable(id);
}
