// Microsoft identity platform ("consumers" tenant): the device-code and token endpoints, in the
// form-encoded shape the back end's sign-in commands send. One device code is issued; polling it
// answers "authorization_pending" `pendingPolls` times, then the tokens; the refresh token it
// issued is then good for any number of refresh grants.
const HOST = 'login.microsoftonline.com';
export const DEVICE_CODE = 'fake-device-code';
export const USER_CODE = 'FAKE-CODE';
export const REFRESH_TOKEN = 'fake-refresh-token';
export const ACCESS_TOKEN = 'fake-microsoft-access-token';

const oauthError = (error, description) => ({ status: 400, json: { error, error_description: description } });

export default {
  hosts: [HOST],
  install(fake, options = {}) {
    let pendingLeft = options.pendingPolls ?? 1;
    fake.route({ method: 'POST', host: HOST, path: '/consumers/oauth2/v2.0/devicecode' }, (request) => {
      const { client_id: clientId, scope } = request.form;
      if (!clientId || !scope) return oauthError('invalid_request', 'client_id and scope are required');
      return {
        json: {
          device_code: DEVICE_CODE,
          user_code: USER_CODE,
          verification_uri: 'https://www.microsoft.com/link',
          expires_in: 900,
          interval: options.interval ?? 1,
          message: `To sign in, enter the code ${USER_CODE}`,
        },
      };
    });
    fake.route({ method: 'POST', host: HOST, path: '/consumers/oauth2/v2.0/token' }, (request) => {
      const form = request.form;
      if (form.grant_type === 'urn:ietf:params:oauth:grant-type:device_code') {
        if (form.device_code !== DEVICE_CODE) return oauthError('invalid_grant', 'unknown device code');
        if (pendingLeft > 0) {
          pendingLeft -= 1;
          return oauthError('authorization_pending', 'waiting for the user');
        }
        return { json: { token_type: 'Bearer', access_token: ACCESS_TOKEN, refresh_token: REFRESH_TOKEN, expires_in: 3600 } };
      }
      if (form.grant_type === 'refresh_token') {
        if (form.refresh_token !== REFRESH_TOKEN) return oauthError('invalid_grant', 'refresh token rejected');
        return { json: { token_type: 'Bearer', access_token: ACCESS_TOKEN, expires_in: 3600 } };
      }
      return oauthError('unsupported_grant_type', 'unknown grant');
    });
  },
};
