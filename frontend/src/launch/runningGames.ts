// The games this page started that still run, one per loadout: a loadout's game is never started
// twice, since both would write the same instance folder. Leaving the playing screen keeps the
// game here, and the next Play of that loadout shows it again.
import type { LaunchHandle } from './adapters';
import { exitOf } from './useGameLog';

export type RunningGame = { handle: LaunchHandle; serverName: string | null; autoJoins: boolean };

export type RunningGames = {
  of(loadoutId: string): RunningGame | null;
  add(loadoutId: string, game: RunningGame): void;
};

export function createRunningGames(): RunningGames {
  const games = new Map<string, RunningGame>();
  return {
    of: (loadoutId) => games.get(loadoutId) ?? null,
    add(loadoutId, game) {
      games.set(loadoutId, game);
      void exitOf(game.handle).then(() => {
        if (games.get(loadoutId) === game) games.delete(loadoutId);
      });
    },
  };
}

export const pageRunningGames = createRunningGames();
