// Every kit component and shared class family in the page's skin, for screenshots and for
// reviewing the style sheet (?kit&os=mac|win|gnome).
import type { ReactNode } from 'react';
import { AccountAvatar } from '../../src/ui/AccountAvatar';
import { MonoLabel, PixelLogo, PlayerFace, ServerTile, StatusDot, type StatusTone } from '../../src/ui/components';
import { formatBytes, hostOf, monogram, tileColors, timeAgo } from '../../src/ui/format';
import { IconSet, MicrosoftLogo, type IconName } from '../../src/ui/icons';
import { frameClassName, windowSkin, type WindowSkin } from '../../src/ui/skin';
import { KIT_FACE_SKIN } from './kitFace';
import { kitScreen } from './kitScreens';

const GLYPH = { width: 10, height: 10, viewBox: '0 0 10 10', fill: 'none', stroke: 'currentColor', strokeWidth: 1, 'aria-hidden': true } as const;
const Minimise = () => (
  <svg {...GLYPH}>
    <path d="M0 5h10" />
  </svg>
);
const Maximise = () => (
  <svg {...GLYPH}>
    <rect x="0.5" y="0.5" width="9" height="9" />
  </svg>
);
const Close = () => (
  <svg {...GLYPH}>
    <path d="M0.5 0.5l9 9M9.5 0.5l-9 9" />
  </svg>
);

function WindowButtons({ group, closeClass }: { group: string; closeClass: string }) {
  return (
    <div className={group}>
      <button type="button" aria-label="Minimize">
        <Minimise />
      </button>
      <button type="button" aria-label="Maximize">
        <Maximise />
      </button>
      <button type="button" aria-label="Close" className={closeClass}>
        <Close />
      </button>
    </div>
  );
}

function KitTitleBar({ skin }: { skin: WindowSkin }) {
  if (skin === 'win') {
    return (
      <header className="tb">
        <div className="tb-title">
          <PixelLogo size={16} />
          <span className="tb-appname">Tarnel</span>
        </div>
        <WindowButtons group="caption" closeClass="cap-close" />
      </header>
    );
  }
  if (skin === 'gnome') {
    return (
      <header className="tb">
        <button type="button" className="hbtn" aria-label="Menu">
          <IconSet.menu size={17} />
        </button>
        <div className="tb-center">
          <b>Tarnel</b>
          <span>Launcher</span>
        </div>
        <WindowButtons group="gnome-ctl" closeClass="g-close" />
      </header>
    );
  }
  return (
    <header className="tb">
      <div className="traffic" aria-hidden="true">
        <span className="tl-r" />
        <span className="tl-y" />
        <span className="tl-g" />
      </div>
      <div className="tb-spacer" />
    </header>
  );
}

function KitSidebar() {
  return (
    <nav className="lw-sidebar" aria-label="Kit navigation">
      <div className="brand">
        <PixelLogo size={24} className="mark" />
        <div>
          <b>Tarnel</b>
          <small>Launcher</small>
        </div>
      </div>
      <div className="nav">
        <div className="nav-label">Play</div>
        <button type="button" className="navitem on">
          <IconSet.servers />
          Servers
        </button>
        <button type="button" className="navitem">
          <IconSet.compass />
          Browse
        </button>
      </div>
      <div className="nav-foot">
        <button type="button" className="navitem">
          <IconSet.settings />
          Settings
        </button>
        <div className="acct">
          <AccountAvatar username="Steve" uuid="kit" skinUrlOf={() => KIT_FACE_SKIN} />
          <div className="who">
            <b>Steve</b>
            Microsoft account
          </div>
        </div>
      </div>
    </nav>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="mb-6" aria-label={title}>
      <MonoLabel className="mb-2 block">{title}</MonoLabel>
      <div className="flex flex-wrap items-center gap-3">{children}</div>
    </section>
  );
}

// Solid samples of the palette: the screenshot tests read their colours back.
export const KIT_SWATCHES = [
  ['bg-base', '#100f0c'],
  ['bg-elevated', '#23201a'],
  ['bg-panel', '#1b1813'],
  ['bg-field', '#0b0a08'],
  ['text-primary', '#f5efe3'],
  ['text-muted', '#b3a892'],
  ['accent', '#46c97a'],
  ['accent-strong', '#5bd98c'],
  ['warn', '#f2b53c'],
  ['danger', '#e76a4b'],
  ['info', '#5ec8e8'],
  ['xp', '#9fd645'],
] as const;

// The utility theme's names for the palette (each class written out, so the build generates it).
const THEME_SAMPLES = [
  'bg-background',
  'bg-foreground',
  'bg-surface',
  'bg-card',
  'bg-destructive',
  'bg-warning',
  'bg-success',
  'bg-ring',
  'bg-grass',
  'bg-diamond',
  'bg-border-strong',
] as const;

const TONES: StatusTone[] = ['online', 'offline', 'warning', 'neutral'];
const NOW = Date.UTC(2026, 0, 1);

export function KitPage() {
  const screen = kitScreen();
  if (screen) return screen;
  const skin = windowSkin;
  return (
    <div className={frameClassName(skin)} data-kit-skin={skin}>
      <KitTitleBar skin={skin} />
      <div className="lw-body">
        <KitSidebar />
        <main className="lw-content">
          <div className="content-scroll">
            <div className="page-head">
              <h1>UI kit</h1>
              <div className="ph-sub">
                Skin <span className="tele">{skin}</span> ·{' '}
                {(['mac', 'win', 'gnome'] as const).map((other) => (
                  <a key={other} className="mr-2 text-accent underline" href={`?kit&os=${other}`}>
                    {other}
                  </a>
                ))}
              </div>
            </div>

            <Section title="Palette">
              {KIT_SWATCHES.map(([token, value]) => (
                <div key={token} className="flex flex-col items-center gap-1">
                  <div data-swatch={token} className="size-10 rounded-block" style={{ background: `var(--${token})` }} />
                  <span className="tele text-2xs muted">{value}</span>
                </div>
              ))}
            </Section>

            <Section title="Utility theme">
              {THEME_SAMPLES.map((name) => (
                <div key={name} data-theme-sample={name} title={name} className={`size-8 rounded-sm ${name}`} />
              ))}
              <div data-theme-sample="rounded-lg" className="size-8 rounded-lg bg-surface" />
              <div data-theme-sample="rounded-block" className="size-8 rounded-block bg-surface" />
              <div data-theme-sample="ease-spring" className="size-8 rounded-sm bg-card transition ease-spring" />
            </Section>

            <Section title="Buttons">
              <button type="button" className="btn btn-primary" data-kit="btn-primary">
                <IconSet.play /> Play
              </button>
              <button type="button" className="btn">
                <IconSet.folder /> Open folder
              </button>
              <button type="button" className="btn btn-ghost">
                Ghost
              </button>
              <button type="button" className="btn btn-danger">
                <IconSet.trash /> Uninstall
              </button>
              <button type="button" className="btn sm">
                Small
              </button>
              <button type="button" className="btn btn-primary lg">
                Large primary
              </button>
              <button type="button" className="btn" disabled>
                Disabled
              </button>
              <button type="button" className="hbtn" aria-label="Refresh">
                <IconSet.refresh size={17} />
              </button>
            </Section>

            <Section title="Fields and switches">
              <label className="field w-64">
                <IconSet.search />
                <input placeholder="Search your servers" aria-label="Search your servers" />
              </label>
              <div className="seg" role="group" aria-label="Window size">
                <button type="button" className="on" aria-pressed="true">
                  Default
                </button>
                <button type="button" aria-pressed="false">
                  Custom
                </button>
              </div>
            </Section>

            <Section title="Chips and dots">
              <span className="chip">Vanilla</span>
              <span className="chip loader">Fabric</span>
              <span className="chip ver">1.21.4</span>
              <span className="chip accent">Installed</span>
              <span className="chip update">
                <IconSet.download /> Update
              </span>
              <span className="dot" />
              <span className="dot on" />
              <span className="dot warn" />
              <span className="online">
                <span className="dot on" /> 42 online
              </span>
              {TONES.map((tone) => (
                <StatusDot key={tone} tone={tone} />
              ))}
              <StatusDot tone="online" pulse size="md" />
              <StatusDot tone="warning" size="xs" />
            </Section>

            <Section title="Tiles, marks and faces">
              {['Survival Isles', 'Creative Plots', 'Skyblock'].map((name) => (
                <ServerTile key={name} monogram={monogram(name)} colors={tileColors(name)} />
              ))}
              <PixelLogo size={16} />
              <PixelLogo size={24} />
              <PixelLogo size={40} title="Tarnel" />
              <PixelLogo size={56} />
              <PlayerFace src={KIT_FACE_SKIN} size={32} alt="Steve" />
              <AccountAvatar username="Alex" />
              <AccountAvatar />
              <MicrosoftLogo />
            </Section>

            <Section title="Icons">
              {(Object.keys(IconSet) as IconName[]).map((name) => {
                const Icon = IconSet[name];
                return (
                  <span key={name} className="flex w-20 flex-col items-center gap-1 text-text-secondary" title={name}>
                    <Icon size={22} />
                    <span className="text-2xs muted">{name}</span>
                  </span>
                );
              })}
            </Section>

            <Section title="Type">
              <div className="flex flex-col gap-1">
                {[400, 500, 600, 700].map((weight) => (
                  <span key={weight} className="font-brand text-lg" style={{ fontWeight: weight }}>
                    Bricolage Grotesque {weight} — Ăn ạ Łódź
                  </span>
                ))}
                {[400, 700].map((weight) => (
                  <span key={weight} className="tele" style={{ fontWeight: weight }}>
                    Space Mono {weight} — 0123456789 mc.example.org:25565 Ăạ Ł
                  </span>
                ))}
                <span>Body text in the skin&apos;s system font.</span>
                <span className="muted">Muted text</span>
                <span className="tnum">1,234,567 tabular</span>
              </div>
            </Section>

            <Section title="Motion">
              <IconSet.spinner className="spin" size={18} />
              <div className="indet w-40" />
              <div className="skel h-6 w-40" />
              <span className="animate-fade-in">fade-in</span>
            </Section>

            <Section title="Formatting">
              <span className="tele text-sm">
                {formatBytes(1_610_612_736)} · {formatBytes(10_485_760)} · {timeAgo(NOW - 90_000, NOW)} ·{' '}
                {timeAgo(NOW - 36 * 3_600_000, NOW)} · {hostOf('https://mc.example.org:8443/x')}
              </span>
            </Section>
          </div>
        </main>
      </div>
    </div>
  );
}
