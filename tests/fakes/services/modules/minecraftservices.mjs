// Minecraft services: the Xbox login, the game entitlements and the Java profile.
import { jsonOf } from '../requestJson.mjs';
import { USER_HASH, XSTS_TOKEN } from './xbox.mjs';

export const MINECRAFT_TOKEN = 'fake-minecraft-access-token';
export const PROFILE = { id: '0123456789abcdef0123456789abcdef', name: 'FakePlayer' };
const HOST = 'api.minecraftservices.com';

const authorised = (request) => request.headers.authorization === `Bearer ${MINECRAFT_TOKEN}`;

export default {
  hosts: [HOST],
  install(fake) {
    fake.route({ method: 'POST', host: HOST, path: '/authentication/login_with_xbox' }, (request) => {
      if (jsonOf(request)?.identityToken !== `XBL3.0 x=${USER_HASH};${XSTS_TOKEN}`) return { status: 401, body: 'bad identity token' };
      return { json: { username: 'fake-xuid', access_token: MINECRAFT_TOKEN, token_type: 'Bearer', expires_in: 86400 } };
    });
    fake.route({ method: 'GET', host: HOST, path: '/entitlements/mcstore' }, (request) =>
      authorised(request)
        ? { json: { items: [{ name: 'product_minecraft' }, { name: 'game_minecraft' }], signature: 'fake' } }
        : { status: 401 },
    );
    fake.route({ method: 'GET', host: HOST, path: '/minecraft/profile' }, (request) =>
      authorised(request) ? { json: { ...PROFILE, skins: [], capes: [] } } : { status: 401 },
    );
  },
};
