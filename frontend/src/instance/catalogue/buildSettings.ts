// Settings fixed when the page is built.

declare const __TARNEL_CURSEFORGE_API_KEY__: string | undefined;

/** The build-time setting (an environment variable of the build) that holds the CurseForge key. */
export const CURSEFORGE_API_KEY_SETTING = 'TARNEL_CURSEFORGE_API_KEY';

/** Empty unless the build was given a key. Never log it or put it into a message. */
export const curseForgeApiKey: string =
  typeof __TARNEL_CURSEFORGE_API_KEY__ === 'string' ? __TARNEL_CURSEFORGE_API_KEY__ : '';

export const MAKER_WEB_ADDRESS = 'https://tarnel-mc.io';

/** How the launcher identifies itself to the catalogues. */
export const LAUNCHER_USER_AGENT = `TarnelLauncher (${MAKER_WEB_ADDRESS})`;

/** Sent by a catalogue client that was made without a user agent. */
export const FALLBACK_USER_AGENT = `Tarnel (${MAKER_WEB_ADDRESS})`;
