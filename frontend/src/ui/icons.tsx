// The launcher's icon set: 24 × 24 line icons (round caps) and a few solid ones.
import type { ReactNode, SVGProps } from 'react';

export type IconProps = Omit<SVGProps<SVGSVGElement>, 'children'> & { size?: number | string };
export type Icon = (props: IconProps) => ReactNode;

type Stroke = { width: number; roundJoins: boolean };

function svgIcon(stroke: Stroke | 'solid', body: ReactNode): Icon {
  const paint =
    stroke === 'solid'
      ? { fill: 'currentColor' }
      : {
          fill: 'none',
          stroke: 'currentColor',
          strokeWidth: stroke.width,
          strokeLinecap: 'round' as const,
          ...(stroke.roundJoins ? { strokeLinejoin: 'round' as const } : {}),
        };
  function DrawnIcon({ size = 24, ...props }: IconProps) {
    return (
      <svg viewBox="0 0 24 24" width={size} height={size} aria-hidden="true" focusable="false" {...paint} {...props}>
        {body}
      </svg>
    );
  }
  return DrawnIcon;
}

const line = (width: number, body: ReactNode) => svgIcon({ width, roundJoins: true }, body);
const capsOnly = (width: number, body: ReactNode) => svgIcon({ width, roundJoins: false }, body);
const solid = (body: ReactNode) => svgIcon('solid', body);

/** A gear of eight teeth around the origin (12, 12). */
function gearOutline(): string {
  const teeth = 8;
  const outer = 9.2;
  const inner = 7;
  const points: string[] = [];
  for (let i = 0; i < teeth * 4; i++) {
    const radius = i % 4 < 2 ? outer : inner;
    const angle = ((i - 0.5) / (teeth * 4)) * 2 * Math.PI;
    points.push(`${(12 + radius * Math.cos(angle)).toFixed(2)} ${(12 + radius * Math.sin(angle)).toFixed(2)}`);
  }
  return `M${points.join('L')}Z`;
}

const cross = <path d="M6 6l12 12M18 6L6 18" />;

export const IconSet = {
  library: line(
    1.8,
    <>
      <rect x="3.5" y="3.5" width="7" height="7" rx="1.6" />
      <rect x="13.5" y="3.5" width="7" height="7" rx="1.6" />
      <rect x="3.5" y="13.5" width="7" height="7" rx="1.6" />
      <rect x="13.5" y="13.5" width="7" height="7" rx="1.6" />
    </>,
  ),
  compass: line(
    1.8,
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M15.2 8.8L13.1 13.1L8.8 15.2L10.9 10.9Z" fill="currentColor" />
    </>,
  ),
  download: line(1.8, <path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19.5h14" />),
  settings: line(
    1.7,
    <>
      <path d={gearOutline()} />
      <circle cx="12" cy="12" r="3" />
    </>,
  ),
  play: solid(<path d="M8 5.6v12.8a1 1 0 0 0 1.53.85l10.1-6.4a1 1 0 0 0 0-1.7L9.53 4.75A1 1 0 0 0 8 5.6z" />),
  search: capsOnly(
    1.9,
    <>
      <circle cx="11" cy="11" r="6.5" />
      <path d="M15.8 15.8l4.4 4.4" />
    </>,
  ),
  check: line(2.4, <path d="M5 12.5l4.5 4.5L19 7.5" />),
  stop: solid(<rect x="6" y="6" width="12" height="12" rx="2.5" />),
  terminal: line(
    1.8,
    <>
      <rect x="3" y="4.5" width="18" height="15" rx="2.5" />
      <path d="M7.5 10l3 2.5-3 2.5M13 15.5h4" />
    </>,
  ),
  copy: line(
    1.8,
    <>
      <rect x="8.5" y="8.5" width="11" height="11" rx="2" />
      <path d="M15.5 8.5v-2a2 2 0 0 0-2-2h-7a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h2" />
    </>,
  ),
  spinner: capsOnly(2.2, <path d="M12 3.5a8.5 8.5 0 1 0 8.5 8.5" opacity="0.9" />),
  dotwait: solid(<circle cx="12" cy="12" r="3" />),
  refresh: line(1.9, <path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4h-4" />),
  pause: solid(
    <>
      <rect x="6.5" y="5" width="4" height="14" rx="1.2" />
      <rect x="13.5" y="5" width="4" height="14" rx="1.2" />
    </>,
  ),
  menu: capsOnly(1.9, <path d="M4 7h16M4 12h16M4 17h16" />),
  info: capsOnly(
    2,
    <>
      <circle cx="12" cy="12" r="9" />
      <path d="M12 11v5.5M12 7.6v.01" />
    </>,
  ),
  lock: line(
    1.8,
    <>
      <rect x="5" y="10.5" width="14" height="10" rx="2" fill="currentColor" />
      <path d="M8 10.5v-3a4 4 0 0 1 7.8-1.2" />
    </>,
  ),
  trash: line(1.8, <path d="M4.5 6.5h15M9.5 6.5v-2h5v2M6.5 6.5l.8 12.1a2 2 0 0 0 2 1.9h5.4a2 2 0 0 0 2-1.9l.8-12.1M10 10.5v6M14 10.5v6" />),
  chevron: line(2, <path d="M6 9l6 6 6-6" />),
  package: line(1.7, <path d="M12 3l8 4.5v9L12 21l-8-4.5v-9zM4 7.5l8 4.5 8-4.5M12 12v9" />),
  close: capsOnly(2, cross),
  folder: line(1.7, <path d="M3.5 7a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z" />),
  external: line(1.8, <path d="M18 13.5V18a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4.5M14 4h6v6M20 4l-9 9" />),
  clock: line(
    1.8,
    <>
      <circle cx="12" cy="12" r="8.5" />
      <path d="M12 7.5V12l3 2" />
    </>,
  ),
  hdd: line(
    1.7,
    <>
      <rect x="3" y="5" width="18" height="14" rx="2.5" />
      <path d="M3 14h18M15.5 16.5h.01M18 16.5h.01" />
    </>,
  ),
  servers: line(
    1.7,
    <>
      <rect x="3.5" y="4" width="17" height="7" rx="2" />
      <rect x="3.5" y="13" width="17" height="7" rx="2" />
      <path d="M7.5 7.5h.01M7.5 16.5h.01" />
    </>,
  ),
  plus: line(2, <path d="M12 5v14M5 12h14" />),
  puzzle: line(
    1.6,
    <path d="M10 4.5a2 2 0 0 1 4 0V6h4a1 1 0 0 1 1 1v4h-1.5a2 2 0 0 0 0 4H19v4a1 1 0 0 1-1 1h-4v-1.5a2 2 0 0 0-4 0V20H6a1 1 0 0 1-1-1v-4h1.5a2 2 0 0 0 0-4H5V7a1 1 0 0 1 1-1h4z" />,
  ),
  x: capsOnly(2, cross),
  people: line(
    1.7,
    <>
      <circle cx="9" cy="8" r="3.2" />
      <path d="M3.5 19a5.5 5.5 0 0 1 11 0" />
      <circle cx="16.5" cy="9" r="2.6" />
      <path d="M15 14.2a4.6 4.6 0 0 1 5.5 4.8" />
    </>,
  ),
} satisfies Record<string, Icon>;

export type IconName = keyof typeof IconSet;

const MICROSOFT_SQUARES = ['#f25022', '#7fba00', '#00a4ef', '#ffb900'];

export function MicrosoftLogo() {
  return (
    <span className="ms-logo" aria-hidden="true">
      {MICROSOFT_SQUARES.map((colour) => (
        <i key={colour} style={{ background: colour }} />
      ))}
    </span>
  );
}
