import { describe, expect, it } from 'vitest';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { CompatibilityResult, CompatibilityStatus } from '../instance/catalogue/compatibility';
import type { CompatibilityState } from '../instance/catalogue/useCompatibility';
import { manifest as loadoutManifest, modEntry } from '../test/records';
import { compatibilityText } from '../library/ModList';
import { confirmBanner, downloadSizeText, installButton, loaderText, modsCountText } from './confirmModel';

const manifest = (extra: Partial<LoadoutManifest> = {}): LoadoutManifest => loadoutManifest({ mods: [modEntry('a', 'a-1')], ...extra });

const result = (status: CompatibilityStatus, detail: string | null = null): CompatibilityResult => {
  const original = modEntry(status, `${status}-1`);
  return { original, selected: original, versions: [], status, detail };
};

function ready(statuses: CompatibilityStatus[], dependencies = 0): CompatibilityState {
  const results = statuses.map((status) => result(status));
  return {
    status: 'ready',
    report: {
      results,
      replacements: [],
      dependencies: Array.from({ length: dependencies }, (_, i) => modEntry(`dep${i}`, 'd-1')),
      blockers: results.filter((r) => r.status === 'incompatible'),
    },
  };
}

describe('confirmBanner', () => {
  const cases: [string, CompatibilityState, LoadoutManifest, ReturnType<typeof confirmBanner>][] = [
    ['checking one mod', { status: 'loading' }, manifest(), { kind: 'checking', text: 'Checking 1 mod for Minecraft 1.21.1…' }],
    ['checking three mods', { status: 'loading' }, manifest({ mods: [modEntry('a', '1'), modEntry('b', '1'), modEntry('c', '1')] }), { kind: 'checking', text: 'Checking 3 mods for Minecraft 1.21.1…' }],
    ['idle (vanilla)', { status: 'idle' }, manifest({ loader: 'vanilla', mods: [] }), null],
    ['one blocker, before the fixes', ready(['incompatible', 'repaired']), manifest(), { kind: 'blockers', bold: '1 incompatible mod', line: 'No installation will start. Expand Mods to see what needs a host update.' }],
    ['two blockers', ready(['incompatible', 'incompatible']), manifest(), { kind: 'blockers', bold: '2 incompatible mods', line: 'No installation will start. Expand Mods to see what needs a host update.' }],
    ['repaired win over updated', ready(['repaired', 'repaired', 'updated', 'updated', 'updated']), manifest(), { kind: 'fixes', bold: '2 compatibility fixes ready', line: 'Tarnel selected builds made for Minecraft 1.21.1.' }],
    ['one fix and one library', ready(['repaired'], 1), manifest(), { kind: 'fixes', bold: '1 compatibility fix ready', line: 'Tarnel selected builds made for Minecraft 1.21.1 and will add 1 required library.' }],
    ['updates and libraries', ready(['updated', 'current'], 3), manifest(), { kind: 'fixes', bold: '1 mod update ready', line: 'Tarnel selected builds made for Minecraft 1.21.1 and will add 3 required libraries.' }],
    ['two updates', ready(['updated', 'updated']), manifest(), { kind: 'fixes', bold: '2 mod updates ready', line: 'Tarnel selected builds made for Minecraft 1.21.1.' }],
    ['unchecked', ready(['unchecked', 'current']), manifest(), { kind: 'unchecked', text: 'Could not verify 1 mod; the signed loadout versions will be used.' }],
    ['unchecked, two', ready(['unchecked', 'unchecked']), manifest(), { kind: 'unchecked', text: 'Could not verify 2 mods; the signed loadout versions will be used.' }],
    ['all current, pinned or loadout', ready(['current', 'pinned', 'loadout']), manifest(), null],
  ];
  it.each(cases)('%s', (_, check, pack, expected) => {
    expect(confirmBanner(pack, check)).toEqual(expected);
  });
});

describe('summary rows and the install button', () => {
  it('writes the loader, the mods count and the download size', () => {
    expect(loaderText(manifest({ loader: 'vanilla', loaderVersion: '' }))).toBe('None (vanilla client)');
    expect(loaderText(manifest({ loader: 'neoforge', loaderVersion: '21.1.65' }))).toBe('NeoForge 21.1.65');
    expect(loaderText(manifest({ loader: 'quilt', loaderVersion: '' }))).toBe('Quilt');
    expect(modsCountText(manifest({ mods: [] }))).toBeNull();
    const five = ['a', 'b', 'c', 'd', 'e'].map((id, i) => modEntry(id, '1', { required: i < 3, fileSizeBytes: 3 * 1024 * 1024 }));
    expect(modsCountText(manifest({ mods: five }))).toBe('5 (3 required)');
    expect(modsCountText(manifest({ mods: five.slice(0, 3) }))).toBe('3');
    expect(downloadSizeText(manifest({ mods: five }))).toBe('15 MB');
    expect(downloadSizeText(manifest({ mods: [] }))).toBe('0 MB');
  });

  it('is disabled while checking and with blockers, and says why', () => {
    expect(installButton({ status: 'loading' })).toEqual({ disabled: true, busy: true, label: 'Install & Play' });
    expect(installButton(ready(['incompatible']))).toEqual({ disabled: true, busy: false, label: 'Resolve compatibility first' });
    expect(installButton(ready(['repaired']))).toEqual({ disabled: false, busy: false, label: 'Install & Play' });
    expect(installButton({ status: 'idle' })).toEqual({ disabled: false, busy: false, label: 'Install & Play' });
  });

  it("a mod row's compatibility line: the detail, else the build it will use when it differs", () => {
    const original = modEntry('a', 'a-1');
    const newer = { ...original, versionId: 'a-2', versionNumber: '2.0.0' };
    const base = { original, versions: [], detail: null };
    expect(compatibilityText(original, undefined)).toBeNull();
    expect(compatibilityText(original, { ...base, selected: original, status: 'current' })).toBeNull();
    expect(compatibilityText(original, { ...base, selected: newer, status: 'updated' })).toBe('Will use 2.0.0');
    expect(compatibilityText(original, { ...base, selected: null, status: 'incompatible', detail: 'No build for 1.21.1' })).toBe('No build for 1.21.1');
  });
});
