import { AppRoot } from './app/AppRoot';
import { placeholderScreens } from './app/placeholderScreens';
import type { AppScreens } from './app/screens';

/** The launcher's page; the screens are handed in so that each one can be swapped on its own. */
export function App({ screens = placeholderScreens }: { screens?: AppScreens }) {
  return <AppRoot screens={screens} />;
}
