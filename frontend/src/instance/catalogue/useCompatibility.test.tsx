// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { modEntry } from '../../test/records';
import type { ModEntry } from '../modEntry';
import type { VersionOverrides } from './compatibility';
import type { ModProvider, ProviderRegistry, VersionCandidate } from './providers';
import { useCompatibility, type CompatibilityPack } from './useCompatibility';

type Ask = { mod: ModEntry; answer: (versions: VersionCandidate[]) => void };

function fakeProviders(options: { failing?: boolean } = {}) {
  const asks: Ask[] = [];
  const provider = {
    id: 'modrinth',
    label: 'Modrinth',
    listCompatibleVersions: ({ mod: asked }: { mod: ModEntry }) =>
      new Promise<VersionCandidate[]>((answer) => asks.push({ mod: asked, answer })),
  } as unknown as ModProvider;
  const providers: ProviderRegistry = {
    providerFor: () => provider,
    availableProviders: () => [provider],
    isProviderAvailable: () => {
      if (options.failing) throw new Error('registry broken');
      return true;
    },
  };
  return { providers, asks };
}

const fits = (entry: ModEntry): VersionCandidate[] => [{ entry, versionType: 'release', gameVersions: ['1.21.1'], publishedAt: '' }];
const fabricPack = (mods = [modEntry('a', 'a-1')]): CompatibilityPack => ({ loader: 'fabric', mcVersion: '1.21.1', mods });

type Props = { pack: CompatibilityPack | null; policy: string; overrides?: VersionOverrides };

describe('useCompatibility', () => {
  it('is idle without a pack, without mods and for vanilla, asking nothing', () => {
    const { providers, asks } = fakeProviders();
    for (const pack of [null, fabricPack([]), { ...fabricPack(), loader: 'vanilla' }]) {
      const { result } = renderHook(() => useCompatibility({ pack, policy: 'latest', providers }));
      expect(result.current).toEqual({ status: 'idle' });
    }
    expect(asks).toHaveLength(0);
  });

  it('loads, gets ready, and does not run again for overrides with the same text', async () => {
    const { providers, asks } = fakeProviders();
    const pack = fabricPack();
    const { result, rerender } = renderHook((props: Props) => useCompatibility({ ...props, providers }), {
      initialProps: { pack, policy: 'latest', overrides: { a: 'loadout' } },
    });
    expect(result.current).toEqual({ status: 'loading' });
    await act(async () => asks[0]!.answer(fits(pack.mods[0]!)));
    expect(result.current.status).toBe('ready');
    const ready = result.current;
    rerender({ pack, policy: 'latest', overrides: { a: 'loadout' } });
    expect(result.current).toBe(ready);
    expect(asks).toHaveLength(1);
    if (ready.status === 'ready') expect(ready.report.results[0]!.status).toBe('loadout');
  });

  it('drops the answer of a run that a change overtook', async () => {
    const { providers, asks } = fakeProviders();
    const pack = fabricPack();
    const { result, rerender } = renderHook((props: Props) => useCompatibility({ ...props, providers }), {
      initialProps: { pack, policy: 'latest' } as Props,
    });
    rerender({ pack, policy: 'latest', overrides: { a: 'a-1' } });
    expect(result.current).toEqual({ status: 'loading' });
    expect(asks).toHaveLength(2);
    await act(async () => asks[0]!.answer(fits(pack.mods[0]!)));
    expect(result.current).toEqual({ status: 'loading' });
    await act(async () => asks[1]!.answer(fits(pack.mods[0]!)));
    expect(result.current.status === 'ready' && result.current.report.results[0]!.status).toBe('pinned');
    // A new pack object starts another run.
    rerender({ pack: fabricPack(), policy: 'latest', overrides: { a: 'a-1' } });
    expect(result.current).toEqual({ status: 'loading' });
  });

  it('stays loading when the run fails', async () => {
    const { providers } = fakeProviders({ failing: true });
    const { result } = renderHook(() => useCompatibility({ pack: fabricPack(), policy: 'latest', providers }));
    await act(async () => undefined);
    expect(result.current).toEqual({ status: 'loading' });
  });
});
