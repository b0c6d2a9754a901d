// The launch identity: a fresh Microsoft access token from the back end (one refresh grant per
// call), run through the account chain. Tokens live only in the values handed back.
import { isDesktopShell } from '../shell/bridge';
import { call } from '../shell/commands';
import { fetch as bridgeFetch, type Fetcher } from '../shell/http';
import { exchangeMinecraftToken } from './accountChain';
import { MICROSOFT_CLIENT_ID, MICROSOFT_SCOPE } from './config';
import { profileStore } from './profileStore';

export type LaunchIdentity = { uuid: string; username: string; accessToken: string };

// Counts sign-outs: an identity whose chain started before a sign-out is dropped when it arrives.
let signOutGeneration = 0;

/** A fresh Microsoft access token, or null when nobody is signed in or outside the desktop app. */
export async function acquireMicrosoftToken(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  return call('auth_acquire_access_token', { clientId: MICROSOFT_CLIENT_ID, scope: MICROSOFT_SCOPE });
}

export async function acquireIdentity(fetch: Fetcher = bridgeFetch): Promise<LaunchIdentity | null> {
  if (!isDesktopShell()) return null;
  const generation = signOutGeneration;
  const microsoftToken = await acquireMicrosoftToken();
  if (generation !== signOutGeneration) return null;
  if (microsoftToken === null) {
    profileStore.publish(null);
    return null;
  }
  const { profile, accessToken } = await exchangeMinecraftToken(microsoftToken, fetch);
  if (generation !== signOutGeneration) return null;
  profileStore.publish({ uuid: profile.uuid, username: profile.name });
  return { uuid: profile.uuid, username: profile.name, accessToken };
}

/** Derives the profile when none is known yet; never fails. */
export async function restoreProfile(fetch: Fetcher = bridgeFetch): Promise<void> {
  if (profileStore.get() !== null || !isDesktopShell()) return;
  try {
    await acquireIdentity(fetch);
  } catch {
    // The profile stays as it was; the next launch or sign-in tries again.
  }
}

export async function signOut(): Promise<void> {
  signOutGeneration += 1;
  profileStore.publish(null);
  if (!isDesktopShell()) return;
  try {
    await call('auth_sign_out');
  } catch {
    // Nothing more to undo on the page.
  }
}

export async function hasStoredToken(): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    return (await call('auth_has_token')) === true;
  } catch {
    return false;
  }
}
