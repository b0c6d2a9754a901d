import { describe, expect, it } from 'vitest';
import {
  buildModEntry,
  compareVersions,
  cyrb53,
  modKey,
  packHash,
  parseModEntries,
  parseVersion,
  readModEntry,
} from './modEntry';

describe('release versions', () => {
  it.each([
    [' 1.20.1 ', [1, 20, 1]],
    ['1', [1]],
    ['01.2.3.4', [1, 2, 3, 4]],
    ['1.20.1.0.5', null],
    ['1.20-rc1', null],
    ['24w10a', null],
    ['v1.2', null],
    ['1..2', null],
    ['1.2.', null],
    ['', null],
  ])('parseVersion(%j)', (text, parsed) => {
    expect(parseVersion(text)).toEqual(parsed);
  });

  it.each([
    ['1.20', '1.20.0', 0],
    ['1.10', '1.9', 1],
    ['1.9', '1.10', -1],
    ['1.20.1', '1.20', 1],
    ['1.20', '24w10a', null],
  ])('compareVersions(%s, %s)', (a, b, result) => {
    expect(compareVersions(a, b)).toBe(result);
  });
});

const element = {
  provider: 'modrinth',
  projectId: 'AANobbMI',
  slug: 'sodium',
  title: 'Sodium',
  iconUrl: 'https://cdn.example/icon.png',
  versionId: 'v1',
  versionNumber: '0.6.0',
  fileName: 'sodium.jar',
  downloadUrl: 'https://cdn.example/sodium.jar',
  sha1: 'aa',
  sha512: 'bb',
  fileSizeBytes: 1234,
  required: true,
  reason: 'speed',
};

describe('reading mod entries', () => {
  it('reads every member and drops unknown ones', () => {
    expect(readModEntry({ ...element, unknown: 1 })).toStrictEqual(element);
  });

  it.each([
    ['Modrinth with a capital M reads as modrinth', { provider: 'Modrinth' }, { provider: 'modrinth' }],
    ['an unknown provider reads as modrinth', { provider: 'github' }, { provider: 'modrinth' }],
    ['curseforge is kept', { provider: 'curseforge' }, { provider: 'curseforge' }],
    ['required as text is not required', { required: 'true' }, { required: false }],
    ['no title takes the slug', { title: undefined }, { title: 'sodium' }],
    ['an empty icon stays empty', { iconUrl: '' }, { iconUrl: '' }],
    ['a number icon is null', { iconUrl: 5 }, { iconUrl: null }],
    ['a numeric project id reads as empty', { projectId: 42 }, { projectId: '' }],
    ['a negative size is kept', { fileSizeBytes: -5 }, { fileSizeBytes: -5 }],
    ['an infinite size is 0', { fileSizeBytes: Infinity }, { fileSizeBytes: 0 }],
    ['a text size is 0', { fileSizeBytes: '12' }, { fileSizeBytes: 0 }],
  ])('%s', (_name, change, expected) => {
    expect(readModEntry({ ...element, ...change })).toMatchObject(expected);
  });

  it('parseModEntries drops invalid elements and keeps order', () => {
    const list = [element, { ...element, versionId: undefined }, { ...element, slug: '' }, 7, { ...element, slug: 'b' }];
    expect(parseModEntries(list).map((entry) => entry.slug)).toEqual(['sodium', 'b']);
    expect(parseModEntries(JSON.stringify(list))).toHaveLength(2);
  });

  it.each([['not json', '{nope'], ['an object', { a: 1 }], ['null', null], ['a json object text', '{"a":1}']])(
    'parseModEntries of %s is empty',
    (_name, value) => {
      expect(parseModEntries(value)).toEqual([]);
    },
  );
});

describe('buildModEntry', () => {
  const project = { provider: 'modrinth' as const, projectId: 'P', slug: 's', title: 'T', iconUrl: null };
  const version = { versionId: 'V', versionNumber: '1.0' };
  const file = { filename: 'f.jar', url: 'https://cdn/f.jar', hashSha1: '1', hashSha512: '5', sizeBytes: 9 };

  it('takes the version and file members', () => {
    expect(buildModEntry({ project, version, file, required: false })).toStrictEqual({
      provider: 'modrinth', projectId: 'P', slug: 's', title: 'T', iconUrl: null, versionId: 'V',
      versionNumber: '1.0', fileName: 'f.jar', downloadUrl: 'https://cdn/f.jar', sha1: '1', sha512: '5',
      fileSizeBytes: 9, required: false, reason: '',
    });
  });

  it('leaves the version empty without a file', () => {
    expect(buildModEntry({ project, version, required: true, reason: 'r' })).toMatchObject({
      versionId: '', versionNumber: '', fileName: '', downloadUrl: '', fileSizeBytes: 0, required: true, reason: 'r',
    });
  });
});

describe('modKey', () => {
  const entry = { provider: 'modrinth' as const, projectId: '', slug: 'sodium', fileName: 'sodium.jar' };
  it.each([
    ['a Modrinth entry without project id is its slug', entry, 'sodium'],
    ['a Modrinth entry with a project id is the bare id', { ...entry, projectId: 'AAN' }, 'AAN'],
    ['a CurseForge entry is prefixed', { ...entry, provider: 'curseforge' as const, projectId: '394468' }, 'curseforge:394468'],
    ['only a file name', { ...entry, slug: '' }, 'sodium.jar'],
    ['only a file name, CurseForge', { ...entry, provider: 'curseforge' as const, slug: '' }, 'curseforge:sodium.jar'],
  ])('%s', (_name, value, key) => {
    expect(modKey(value)).toBe(key);
  });
});

describe('pack hash', () => {
  it('cyrb53 reads A as unsigned and shifts without sign', () => {
    expect(cyrb53('a')).toBe(7929297801672961);
    expect(cyrb53('')).toBe(cyrb53('', 0));
  });

  it('hashes the vanilla pseudo-loadout as published', () => {
    expect(packHash({ type: 'vanilla', mcVersion: '1.21.1', loaderVersion: '', mods: [] })).toBe('2a772wncaac');
  });

  it('does not depend on the order of the mods', () => {
    const mods = [
      { slug: 'Zeta', versionId: '1', sha512: 'z' },
      { slug: 'alpha', versionId: '2', sha512: 'a' },
      { slug: 'beta', versionId: '3', sha512: 'b' },
    ];
    const pack = { type: 'fabric', loader: 'fabric', mcVersion: '1.21.1', loaderVersion: '0.16.0' };
    const forwards = packHash({ ...pack, mods });
    expect(packHash({ ...pack, mods: [...mods].reverse() })).toBe(forwards);
    expect(mods[0]!.slug).toBe('Zeta');
    expect(forwards).toBe(
      cyrb53('fabric|fabric|1.21.1|0.16.0|alpha@2:a,beta@3:b,zeta@1:z').toString(36),
    );
  });
});
