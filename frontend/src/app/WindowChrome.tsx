// The page's own title bar in each window skin, with the window buttons and, for the header-bar
// skin, the eight resize handles (the window has no system frame).
import type { PointerEvent } from 'react';
import { dragRegion, isDesktopShell } from '../shell/bridge';
import { appWindow, type ResizeDirection } from '../shell/commands';
import { PixelLogo, type WindowSkin } from '../ui';

function Glyph({ children }: { children: React.ReactNode }) {
  return (
    <svg width={10} height={10} viewBox="0 0 10 10" fill="none" stroke="currentColor" strokeWidth={1} aria-hidden="true">
      {children}
    </svg>
  );
}

const MinimizeGlyph = () => (
  <Glyph>
    <line x1={0} y1={5} x2={10} y2={5} />
  </Glyph>
);
const MaximizeGlyph = () => (
  <Glyph>
    <rect x={0.5} y={0.5} width={9} height={9} />
  </Glyph>
);
const CloseGlyph = () => (
  <Glyph>
    <line x1={0.5} y1={0.5} x2={9.5} y2={9.5} />
    <line x1={9.5} y1={0.5} x2={0.5} y2={9.5} />
  </Glyph>
);

function WindowButtons({ closeClass }: { closeClass: string }) {
  return (
    <>
      <button type="button" aria-label="Minimize" onClick={() => void appWindow.minimize()}>
        <MinimizeGlyph />
      </button>
      <button type="button" aria-label="Maximize" onClick={() => void appWindow.toggleMaximize()}>
        <MaximizeGlyph />
      </button>
      <button type="button" aria-label="Close" className={closeClass} onClick={() => void appWindow.close()}>
        <CloseGlyph />
      </button>
    </>
  );
}

const RESIZE_HANDLES: readonly [string, ResizeDirection][] = [
  ['n', 'North'],
  ['s', 'South'],
  ['e', 'East'],
  ['w', 'West'],
  ['ne', 'NorthEast'],
  ['nw', 'NorthWest'],
  ['se', 'SouthEast'],
  ['sw', 'SouthWest'],
];

function startResize(event: PointerEvent, direction: ResizeDirection) {
  if (event.button !== 0) return;
  event.preventDefault();
  void appWindow.startResizeDragging(direction);
}

function ResizeHandles() {
  return (
    <>
      {RESIZE_HANDLES.map(([code, direction]) => (
        <div key={code} className={`rz rz-${code}`} onPointerDown={(event) => startResize(event, direction)} />
      ))}
    </>
  );
}

export function WindowChrome({ skin }: { skin: WindowSkin | string }) {
  const inShell = isDesktopShell();
  if (skin === 'win') {
    return (
      <div className="tb">
        <div className="tb-title" {...dragRegion}>
          <PixelLogo size={16} />
          <span className="tb-appname">Tarnel</span>
        </div>
        <div className="caption">
          <WindowButtons closeClass="cap-close" />
        </div>
      </div>
    );
  }
  if (skin === 'gnome') {
    return (
      <>
        <div className="tb" {...dragRegion}>
          <div className="tb-center" {...dragRegion}>
            <b>Tarnel</b>
            <span>Launcher</span>
          </div>
          <div className="gnome-ctl">
            <WindowButtons closeClass="g-close" />
          </div>
        </div>
        {inShell && <ResizeHandles />}
      </>
    );
  }
  return (
    <div className="tb" {...dragRegion}>
      {inShell ? (
        <div style={{ width: 60 }} {...dragRegion} />
      ) : (
        <div className="traffic" aria-hidden="true">
          <span className="tl-r" />
          <span className="tl-y" />
          <span className="tl-g" />
        </div>
      )}
      <div className="tb-spacer" {...dragRegion} />
    </div>
  );
}
