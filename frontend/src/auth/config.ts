// Sign-in settings chosen when the page is built, and the public hosts of the account chain.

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
