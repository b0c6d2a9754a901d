// What a failure says to the player: an error's own message, a bare message text as it is, else
// the caller's sentence.

export function messageOf(failure: unknown, fallback: string): string {
  if (failure instanceof Error && failure.message !== '') return failure.message;
  if (typeof failure === 'string' && failure !== '') return failure;
  return fallback;
}
