// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AccountAvatar } from './AccountAvatar';
import { MonoLabel, PixelLogo, PlayerFace, ServerTile, StatusDot } from './components';
import { IconSet, MicrosoftLogo } from './icons';

afterEach(cleanup);

describe('kit components', () => {
  it('MonoLabel merges the caller class last, dropping what it overrides', () => {
    const { container } = render(<MonoLabel className="text-sm">Beta</MonoLabel>);
    const label = container.firstElementChild!;
    expect(label.getAttribute('data-slot')).toBe('mono');
    expect(label.className).toBe('font-pixel uppercase tracking-[0.08em] text-text-faint text-sm');
  });

  it.each([
    ['xs', 'size-1.5'],
    ['md', 'size-2.5'],
    ['sm', 'size-2'],
  ] as const)('StatusDot size %s is %s; neutral has no ring, others do', (size, sizeClass) => {
    const { container } = render(
      <>
        <StatusDot size={size} />
        <StatusDot tone="online" pulse size={size} />
      </>,
    );
    const [neutral, online] = [...container.querySelectorAll('[data-slot=status-dot]')];
    expect(neutral!.classList.contains(sizeClass)).toBe(true);
    expect(neutral!.children).toHaveLength(1);
    expect(neutral!.lastElementChild!.className).not.toContain('shadow-');
    expect(online!.children).toHaveLength(2);
    expect(online!.firstElementChild!.className).toContain('animate-pixel-pulse');
    expect(online!.lastElementChild!.className).toContain('shadow-');
  });

  it('PixelLogo draws the 108 cells of the mark in its five colours', () => {
    const { container } = render(<PixelLogo size={24} />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 1 16 13');
    expect(svg.getAttribute('height')).toBe('19.5');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    const counts: Record<string, number> = {};
    for (const rect of svg.querySelectorAll('rect')) {
      const fill = rect.getAttribute('fill')!;
      counts[fill] = (counts[fill] ?? 0) + 1;
    }
    expect(counts).toEqual({ '#dff7e6': 8, '#46c97a': 28, '#34a862': 14, '#237846': 44, '#16432a': 14 });
    const top = svg.querySelector('rect')!;
    expect([top.getAttribute('x'), top.getAttribute('y')]).toEqual(['7', '1']);
    const titled = render(<PixelLogo title="Tarnel" />).container.querySelector('svg')!;
    expect([titled.getAttribute('role'), titled.getAttribute('aria-label')]).toEqual(['img', 'Tarnel']);
  });

  it('PlayerFace shows the hat over the face of an eightfold skin', () => {
    const { container } = render(<PlayerFace src="https://h.example/api/skin/a" size={20} alt="Steve" />);
    const face = container.firstElementChild as HTMLElement;
    expect(face.getAttribute('aria-label')).toBe('Steve');
    expect(face.style.backgroundPosition).toBe('71.42857142857143% 14.285714285714285%, 14.285714285714285% 14.285714285714285%');
    expect(face.style.backgroundSize).toBe('800% 800%, 800% 800%');
    expect(face.style.width).toBe('20px');
  });

  it('ServerTile carries its two colours as variables', () => {
    const { container } = render(<ServerTile monogram="S" colors={['hsl(1 62% 56%)', 'hsl(29 58% 38%)']} className="big" />);
    const tile = container.firstElementChild as HTMLElement;
    expect(tile.className).toBe('srv big');
    expect(tile.style.getPropertyValue('--t1')).toBe('hsl(1 62% 56%)');
    expect(tile.style.getPropertyValue('--t2')).toBe('hsl(29 58% 38%)');
    expect(tile.textContent).toBe('S');
  });

  it('every icon is a 24 × 24 drawing; the Microsoft squares come in order', () => {
    expect(Object.keys(IconSet)).toHaveLength(30);
    for (const [name, Icon] of Object.entries(IconSet)) {
      const svg = render(<Icon size={16} />).container.querySelector('svg')!;
      expect(svg.getAttribute('viewBox'), name).toBe('0 0 24 24');
      expect(svg.childElementCount, name).toBeGreaterThan(0);
      cleanup();
    }
    const squares = render(<MicrosoftLogo />).container.querySelectorAll('.ms-logo > i');
    expect([...squares].map((square) => (square as HTMLElement).style.background)).toEqual([
      'rgb(242, 80, 34)',
      'rgb(127, 186, 0)',
      'rgb(0, 164, 239)',
      'rgb(255, 185, 0)',
    ]);
  });
});

class FakeImage {
  static made: FakeImage[] = [];
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  naturalWidth = 0;
  src = '';
  constructor() {
    FakeImage.made.push(this);
  }
  static last(src: string) {
    return FakeImage.made.filter((image) => image.src === src).at(-1)!;
  }
}

describe('AccountAvatar', () => {
  const skinUrlOf = (id: string) => `https://h.example/api/skin/${encodeURIComponent(id)}`;

  function settle(src: string, width: number | 'error') {
    const image = FakeImage.last(src);
    act(() => {
      if (width === 'error') image.onerror?.();
      else {
        image.naturalWidth = width;
        image.onload?.();
      }
    });
  }

  it('shows the initial until a skin of 64 pixels or more has loaded', () => {
    FakeImage.made = [];
    vi.stubGlobal('Image', FakeImage);
    const { container, rerender } = render(<AccountAvatar username="steve" uuid="u1" skinUrlOf={skinUrlOf} />);
    const avatar = () => container.querySelector('.av')!;
    expect(avatar().querySelector('.av-glyph')!.textContent).toBe('S');

    settle(skinUrlOf('u1'), 32);
    expect(avatar().querySelector('.av-face')).toBeNull();

    rerender(<AccountAvatar username="steve" uuid="u2" skinUrlOf={skinUrlOf} />);
    settle(skinUrlOf('u2'), 64);
    expect(avatar().querySelector('.av-face')).not.toBeNull();

    // a late answer for an earlier source changes nothing; a new source starts from the initial
    rerender(<AccountAvatar username="steve" uuid="u3" skinUrlOf={skinUrlOf} />);
    expect(avatar().querySelector('.av-glyph')).not.toBeNull();
    settle(skinUrlOf('u2'), 64);
    expect(avatar().querySelector('.av-glyph')).not.toBeNull();
    settle(skinUrlOf('u3'), 'error');
    expect(avatar().querySelector('.av-glyph')).not.toBeNull();
  });

  it('falls back to the name as the source, and to "Tarnel" and "T" without one', () => {
    FakeImage.made = [];
    vi.stubGlobal('Image', FakeImage);
    render(<AccountAvatar username="alex" skinUrlOf={skinUrlOf} />);
    expect(FakeImage.made.map((image) => image.src)).toContain(skinUrlOf('alex'));
    cleanup();
    const { container } = render(
      <>
        <AccountAvatar />
        <AccountAvatar username="Tarnel" />
      </>,
    );
    const [nameless, tarnel] = [...container.querySelectorAll<HTMLElement>('.av')];
    expect(nameless!.textContent).toBe('T');
    expect(nameless!.style.background).toBe(tarnel!.style.background);
    expect(nameless!.style.background).toMatch(/^linear-gradient\(140deg, /);
  });
});
