// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BlinkText, EyebrowDot, PulseBeam } from './Blink';

let reduced = false;

beforeEach(() => {
  vi.useFakeTimers();
  reduced = false;
  vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced && query.includes('reduce') }));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('two-step blinking', () => {
  it.each([
    ['the eyebrow dot', () => <EyebrowDot />, 'i', 800],
    ['the waiting text', () => <BlinkText>Waiting…</BlinkText>, 'span', 700],
    ['the launch beam', () => <PulseBeam />, 'span', 900],
  ])('%s is bright, then dim, a step each, and so on', (_, element, tag, step) => {
    const { container } = render(element());
    const shown = container.querySelector(tag)!;
    const steps: boolean[] = [];
    for (let i = 0; i < 4; i++) {
      steps.push(shown.classList.contains('is-dim'));
      act(() => vi.advanceTimersByTime(step));
    }
    expect(steps).toEqual([false, true, false, true]);
  });

  it('stays bright under reduced motion', () => {
    reduced = true;
    const { container } = render(<EyebrowDot />);
    act(() => vi.advanceTimersByTime(800 * 5));
    expect(container.querySelector('i')!.classList.contains('is-dim')).toBe(false);
  });
});
