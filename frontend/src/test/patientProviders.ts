// The catalogue providers as the page makes them, but waiting as long as the tests do for each
// answer: over the command test driver a busy machine can hold one for many seconds. For a test
// file's mock of the providers module:
//   vi.mock('../instance/catalogue/providers', async (real) => (await import('../test/patientProviders')).patientProviders(real));
import type * as Providers from '../instance/catalogue/providers';

export const DRIVER_REQUEST_TIMEOUT_MS = 60_000;

export async function patientProviders(real: () => Promise<unknown>): Promise<typeof Providers> {
  const providers = (await real()) as typeof Providers;
  return {
    ...providers,
    createProviderRegistry: (options) => providers.createProviderRegistry({ requestTimeoutMs: DRIVER_REQUEST_TIMEOUT_MS, ...options }),
  };
}
