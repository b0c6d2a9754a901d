// A modal dialog: drawn over the window inside the skin's frame element (so it carries the skin's
// tokens and type), with a backdrop, the focus kept inside while it is open, Escape through the one
// Escape owner, and the focus given back to the control that had it when the dialog opened.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { useEscape } from './escape';
import { FRAME_CLASS, layerClassName, windowSkin } from './skin';

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select:not([disabled]), [href], [tabindex]:not([tabindex="-1"])';

/** Tab and Shift+Tab cycle through the dialog's controls. */
function trapFocus(event: KeyboardEvent, dialog: HTMLElement) {
  const controls = Array.from(dialog.querySelectorAll<HTMLElement>(FOCUSABLE));
  if (controls.length === 0) return;
  const first = controls[0]!;
  const last = controls[controls.length - 1]!;
  const active = document.activeElement;
  if (event.shiftKey && (active === first || !dialog.contains(active))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (active === last || !dialog.contains(active))) {
    event.preventDefault();
    first.focus();
  }
}

/** The skin's frame when the page has one; else the body, with the layer carrying the skin itself. */
function dialogHost(): { host: HTMLElement; skinClass: string } {
  const frame = document.querySelector<HTMLElement>(`.${FRAME_CLASS}`);
  return frame ? { host: frame, skinClass: '' } : { host: document.body, skinClass: ` ${layerClassName(windowSkin)}` };
}

export type DialogProps = {
  label: string;
  onClose: () => void;
  /** The backdrop's class and the panel's class. */
  backdropClassName: string;
  className: string;
  /** The control focused when the dialog opens; the first control by default. */
  initialFocus?: RefObject<HTMLElement | null>;
  children: ReactNode;
};

export function Dialog({ label, onClose, backdropClassName, className, initialFocus, children }: DialogProps) {
  const backdrop = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const closeNow = useRef(onClose);
  useEffect(() => {
    closeNow.current = onClose;
  });
  useEscape(() => closeNow.current());

  useEffect(() => {
    const opener = document.activeElement;
    const first = initialFocus?.current ?? panel.current?.querySelector<HTMLElement>(FOCUSABLE);
    first?.focus();
    const onTab = (event: KeyboardEvent) => {
      if (event.key === 'Tab' && panel.current) trapFocus(event, panel.current);
    };
    // Only a click on the backdrop itself closes: clicks inside the dialog do not.
    const onBackdrop = (event: MouseEvent) => {
      if (event.target === backdrop.current) closeNow.current();
    };
    const scrim = backdrop.current;
    window.addEventListener('keydown', onTab);
    scrim?.addEventListener('click', onBackdrop);
    return () => {
      window.removeEventListener('keydown', onTab);
      scrim?.removeEventListener('click', onBackdrop);
      if (opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, [initialFocus]);

  // Chosen once: a portal moved to another element would draw its content anew (and lose the focus).
  const [{ host, skinClass }] = useState(dialogHost);
  return createPortal(
    <div className={`${backdropClassName}${skinClass}`} ref={backdrop}>
      <div className={className} ref={panel} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>,
    host,
  );
}
