// Small stateless pieces of the UI kit. Every component merges the caller's class last.
import type { CSSProperties, ReactNode } from 'react';
import { mergeClassNames } from './classNames';
import { LOGO_CELLS, LOGO_CLASS } from './logoCells';

type WithClass = { className?: string };

export function MonoLabel({ children, className }: WithClass & { children?: ReactNode }) {
  return (
    <span
      data-slot="mono"
      className={mergeClassNames('font-pixel text-2xs uppercase leading-none tracking-[0.08em] text-text-faint', className)}
    >
      {children}
    </span>
  );
}

export type StatusTone = 'online' | 'offline' | 'warning' | 'neutral';
export type StatusDotSize = 'xs' | 'sm' | 'md';

// Each tone names its colour once; the rings are that colour at 40% (1 px) and 22% (4 px).
const TONE_CLASSES: Record<StatusTone, string> = {
  online: '[--tone:var(--color-success)]',
  offline: '[--tone:var(--color-destructive)]',
  warning: '[--tone:var(--color-warning)]',
  neutral: '[--tone:var(--color-text-faint)]',
};
const TONE_RING =
  'shadow-[0_0_0_1px_color-mix(in_oklab,var(--tone)_40%,transparent),0_0_0_4px_color-mix(in_oklab,var(--tone)_22%,transparent)]';
const DOT_SIZES: Record<StatusDotSize, string> = { xs: 'size-1.5', sm: 'size-2', md: 'size-2.5' };

export function StatusDot({
  tone = 'neutral',
  pulse = false,
  size = 'sm',
  className,
}: WithClass & { tone?: StatusTone; pulse?: boolean; size?: StatusDotSize }) {
  return (
    <span
      data-slot="status-dot"
      className={mergeClassNames('relative inline-flex shrink-0', DOT_SIZES[size] ?? DOT_SIZES.sm, TONE_CLASSES[tone], className)}
    >
      {pulse && <span className="animate-pixel-pulse absolute inset-0 rounded-full bg-(--tone) opacity-70" />}
      <span className={mergeClassNames('relative size-full rounded-full bg-(--tone)', tone !== 'neutral' && TONE_RING)} />
    </span>
  );
}

export function PixelLogo({ size = 28, title, className }: WithClass & { size?: number; title?: string }) {
  const labelled = title ? { role: 'img', 'aria-label': title } : { 'aria-hidden': true };
  return (
    <svg
      viewBox="0 1 16 13"
      width={size}
      height={(size * 13) / 16}
      shapeRendering="crispEdges"
      className={mergeClassNames(LOGO_CLASS, className)}
      {...labelled}
    >
      {LOGO_CELLS.map(({ x, y, fill }) => (
        <rect key={`${x},${y}`} x={x} y={y} width={1} height={1} fill={fill} />
      ))}
    </svg>
  );
}

// Eightfold on a 64 × 64 skin, an 8 × 8 window at (x, y) sits at x / 56 and y / 56.
const FACE_AT = `${(8 / 56) * 100}% ${(8 / 56) * 100}%`;
const HAT_AT = `${(40 / 56) * 100}% ${(8 / 56) * 100}%`;

export function PlayerFace({ src, size, alt = '', className }: WithClass & { src: string; size?: number; alt?: string }) {
  const url = `url(${JSON.stringify(src)})`;
  const style: CSSProperties = {
    backgroundImage: `${url}, ${url}`,
    backgroundRepeat: 'no-repeat',
    backgroundSize: '800% 800%, 800% 800%',
    backgroundPosition: `${HAT_AT}, ${FACE_AT}`,
    imageRendering: 'pixelated',
    ...(size === undefined ? {} : { width: size, height: size }),
  };
  const labelled = alt ? { 'aria-label': alt } : { 'aria-hidden': true };
  return <span role="img" className={mergeClassNames('inline-block shrink-0', className)} style={style} {...labelled} />;
}

export function ServerTile({
  monogram,
  colors,
  className,
}: WithClass & { monogram: string; colors: readonly [string, string] }) {
  const style = { '--t1': colors[0], '--t2': colors[1] } as CSSProperties;
  return (
    <div className={mergeClassNames('srv', className)} style={style}>
      <b>{monogram}</b>
    </div>
  );
}
