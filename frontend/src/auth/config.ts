// Settings chosen when the page is built (the home origin, the Microsoft client id), and the
// public hosts of the account chain.

/** The home origin; the build passes the same value as the back end's. */
export const HOME_ORIGIN: string = new URL(import.meta.env.VITE_TARNEL_HOME_ORIGIN || 'https://tarnel-mc.io').origin;

/** Where the preview's development server forwards requests for the home service. */
export const PREVIEW_HOME_PREFIX = '/quorl-api';

export function homeUrl(path: string): string {
  return new URL(path, HOME_ORIGIN).toString();
}

/** The Microsoft application (client) id; the build passes the same value as the back end's. */
export const MICROSOFT_CLIENT_ID: string =
  import.meta.env.VITE_TARNEL_MS_CLIENT_ID || '00000000-0000-0000-0000-000000000000';
export const MICROSOFT_SCOPE = 'XboxLive.signin offline_access';

export const XBOX_USER_AUTH_HOST = 'user.auth.xboxlive.com';
export const XSTS_HOST = 'xsts.auth.xboxlive.com';
/** The common parent domain of the two Xbox Live hosts, named in the user token's relying party. */
export const XBOX_AUTH_DOMAIN = 'auth.xboxlive.com';
export const MINECRAFT_SERVICES_HOST = 'api.minecraftservices.com';
export const MINECRAFT_WEB_HOST = 'minecraft.net';

export const XBOX_USER_AUTH_URL = `https://${XBOX_USER_AUTH_HOST}/user/authenticate`;
export const XSTS_AUTHORIZE_URL = `https://${XSTS_HOST}/xsts/authorize`;
export const MINECRAFT_LOGIN_URL = `https://${MINECRAFT_SERVICES_HOST}/authentication/login_with_xbox`;
export const MINECRAFT_PROFILE_URL = `https://${MINECRAFT_SERVICES_HOST}/minecraft/profile`;
