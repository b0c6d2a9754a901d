import { describe, expect, it } from 'vitest';
import { mergeClassNames } from './classNames';

describe('mergeClassNames', () => {
  it.each([
    [['px-2 py-1', 'px-4'], 'py-1 px-4'],
    [['a', ['b', false, ['c']], { d: true, e: 0 }, null, 3], 'a b c d 3'],
    [['text-sm', { 'text-lg': true }], 'text-lg'],
    [[undefined, '', []], ''],
  ])('%j', (values, merged) => {
    expect(mergeClassNames(...(values as Parameters<typeof mergeClassNames>))).toBe(merged);
  });
});
