// The one owner of the Escape key: views and dialogs register a handler while they are shown,
// and a press goes to the one registered last (a dialog opened over a view gets it, the view
// does not), through a single window listener.
import { useEffect, useRef } from 'react';

type Owner = { current: (event: KeyboardEvent) => void };

const owners: Owner[] = [];

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== 'Escape') return;
  owners[owners.length - 1]?.current(event);
}

function register(owner: Owner): () => void {
  if (owners.length === 0) window.addEventListener('keydown', onKeyDown);
  owners.push(owner);
  return () => {
    const index = owners.indexOf(owner);
    if (index >= 0) owners.splice(index, 1);
    if (owners.length === 0) window.removeEventListener('keydown', onKeyDown);
  };
}

/**
 * Hands Escape to `handler` from mount to unmount, unless something registered later holds it.
 * The place in the line is taken once, at mount; the handler of the latest render is the one called.
 */
export function useEscape(handler: (event: KeyboardEvent) => void): void {
  const owner = useRef<Owner['current']>(handler);
  useEffect(() => {
    owner.current = handler;
  });
  useEffect(() => register(owner), []);
}
