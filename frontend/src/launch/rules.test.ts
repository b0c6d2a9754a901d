// The version files' rules for Linux x64, their argument lists, and library names as paths.
import { describe, expect, it } from 'vitest';
import { collectArguments, mavenPath, rulesAllow } from './rules';

const LINUX = { os: 'linux', arch: 'x64' };

describe('rules', () => {
  const allow = (os?: Record<string, string>) => ({ action: 'allow', ...(os ? { os } : {}) });
  const disallow = (os: Record<string, string>) => ({ action: 'disallow', os });
  it.each([
    ['no rules', undefined, true],
    ['an empty list', [], true],
    ['allow, then disallow osx', [allow(), disallow({ name: 'osx' })], true],
    ['allow, then disallow linux', [allow(), disallow({ name: 'linux' })], false],
    ['allow osx only', [allow({ name: 'osx' })], false],
    ['allow x86 only', [allow({ arch: 'x86' })], false],
    ['an os with only a version', [allow({ version: '^10\\.' })], true],
    ['a feature-guarded disallow', [allow(), { action: 'disallow', features: { is_demo_user: true } }], true],
    ['a feature-guarded allow', [{ action: 'allow', features: { has_custom_resolution: true } }], false],
  ])('%s', (_name, rules, expected) => {
    expect(rulesAllow(rules, LINUX)).toBe(expected);
  });

  it('collects plain strings and allowed values, never a feature-guarded one', () => {
    const list = [
      'a',
      { rules: [allow({ name: 'linux' })], value: ['b', 'c'] },
      { rules: [allow({ name: 'windows' })], value: 'w' },
      { rules: [{ action: 'allow', features: {} }], value: 'empty-features' },
      { rules: [{ action: 'allow', features: { is_demo_user: true } }], value: '--demo' },
    ];
    expect(collectArguments(list, LINUX)).toEqual(['a', 'b', 'c', 'empty-features']);
    expect(collectArguments(undefined, LINUX)).toEqual([]);
  });

  it.each([
    ['a.b:c:1', 'a/b/c/1/c-1.jar'],
    ['a:b:1:natives-windows@zip', 'a/b/1/b-1-natives-windows.zip'],
    ['a:b:1@', 'a/b/1/b-1.'],
    ['a:b:1:', 'a/b/1/b-1.jar'],
    ['a:b:1@x@y', 'a/b/1/b-1.x'],
    ['a', 'a///-.jar'],
    ['net.neoforged:neoforge:20.4.80:installer', 'net/neoforged/neoforge/20.4.80/neoforge-20.4.80-installer.jar'],
  ])('mavenPath(%s) = %s', (name, path) => {
    expect(mavenPath(name)).toBe(path);
  });
});
