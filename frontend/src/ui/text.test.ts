import { describe, expect, it, vi } from 'vitest';
import { shortenPath, sleep, splitJvmArgs } from './text';

describe('splitJvmArgs', () => {
  it.each([
    [`-Xss4M  -Dx="a b" ''`, ['-Xss4M', '-Dx=a b', '']],
    ['', []],
    [' \t\n ', []],
    ['a"b c"d', ['ab cd']],
    [`"it's" 'say "hi"'`, ["it's", 'say "hi"']],
    ['-Dunclosed="a b', ['-Dunclosed=a b']],
    ['a\u00a0b\u2003c', ['a', 'b', 'c']],
    ['  -Xmx2G  ', ['-Xmx2G']],
    ['\\"a b', ['\\a b']],
  ])('%j', (text, args) => {
    expect(splitJvmArgs(text)).toEqual(args);
  });
});

describe('shortenPath', () => {
  it.each([
    ['/home/user/.local', '/home/user/.local'],
    ['/home/user/.local/share/io.tarnel', 'home/user/\u2026/io.tarnel'],
    ['a//b/c', 'a//b/c'],
    ['C:\\Users\\x\\AppData\\Roaming\\Tarnel', 'C:\\Users\\x\\AppData\\Roaming\\Tarnel'],
  ])('%s', (path, shortened) => {
    expect(shortenPath(path)).toBe(shortened);
  });
});

describe('sleep', () => {
  it('resolves after the given time', async () => {
    vi.useFakeTimers();
    try {
      let done = false;
      const pending = sleep(500).then(() => {
        done = true;
      });
      await vi.advanceTimersByTimeAsync(499);
      expect(done).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await pending;
      expect(done).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });
});
