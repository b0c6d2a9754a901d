// The signed-in player's profile as the views show it: in memory only, null at page load.
import { useSyncExternalStore } from 'react';

export type AccountProfile = { uuid: string; username: string };

type Subscriber = (profile: AccountProfile | null) => void;

export function createProfileStore() {
  // Each publish makes a new snapshot, so views render again even when the value is unchanged.
  let snapshot: { profile: AccountProfile | null } = { profile: null };
  const subscribers: Subscriber[] = [];

  return {
    get: (): AccountProfile | null => snapshot.profile,
    publish(profile: AccountProfile | null): void {
      snapshot = { profile };
      for (const subscriber of [...subscribers]) subscriber(profile);
    },
    subscribe(subscriber: Subscriber): () => void {
      subscribers.push(subscriber);
      return () => {
        const index = subscribers.indexOf(subscriber);
        if (index >= 0) subscribers.splice(index, 1);
      };
    },
    snapshot: () => snapshot,
  };
}

export const profileStore = createProfileStore();

export function useProfile(): AccountProfile | null {
  return useSyncExternalStore(profileStore.subscribe, profileStore.snapshot).profile;
}
