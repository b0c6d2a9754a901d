// Xbox Live user authentication and XSTS authorisation, answering the JSON bodies the page sends.
import { jsonOf } from '../requestJson.mjs';
export const USER_TOKEN = 'fake-xbox-user-token';
export const XSTS_TOKEN = 'fake-xsts-token';
export const USER_HASH = 'fake-user-hash';

const claims = { DisplayClaims: { xui: [{ uhs: USER_HASH }] } };
const badRequest = (why) => ({ status: 400, body: why });

export default {
  hosts: ['user.auth.xboxlive.com', 'xsts.auth.xboxlive.com'],
  install(fake) {
    fake.route({ method: 'POST', host: 'user.auth.xboxlive.com', path: '/user/authenticate' }, (request) => {
      const body = jsonOf(request);
      const ticket = body?.Properties?.RpsTicket;
      if (typeof ticket !== 'string' || !ticket.startsWith('d=') || ticket.length < 3) return badRequest('bad RpsTicket');
      if (body.RelyingParty !== 'http://auth.xboxlive.com') return badRequest('bad RelyingParty');
      return { json: { IssueInstant: '2026-01-01T00:00:00Z', Token: USER_TOKEN, ...claims } };
    });
    fake.route({ method: 'POST', host: 'xsts.auth.xboxlive.com', path: '/xsts/authorize' }, (request) => {
      const body = jsonOf(request);
      if (body?.Properties?.UserTokens?.[0] !== USER_TOKEN) return { status: 401, json: { XErr: 2148916230 } };
      if (body.RelyingParty !== 'rp://api.minecraftservices.com/') return badRequest('bad RelyingParty');
      return { json: { Token: XSTS_TOKEN, ...claims } };
    });
  },
};
