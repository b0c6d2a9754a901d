// Decorations that blink in two steps, bright then dim, switched by a timer at each step: WebKit
// runs a CSS animation, even one in steps, at the display's rate for as long as it shows, which
// costs a resting window a tenth of a core. Under reduced motion they stay bright.
import { useEffect, useState, type ReactNode } from 'react';

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';

function reducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia(REDUCED_MOTION).matches;
}

/** Whether the blink is in its dim step; each step lasts `stepMs`. */
export function useBlinkDim(stepMs: number): boolean {
  const [dim, setDim] = useState(false);
  useEffect(() => {
    const timer = setInterval(() => setDim((was) => !was && !reducedMotion()), stepMs);
    return () => clearInterval(timer);
  }, [stepMs]);
  return dim;
}

/** The pulsing dot before an eyebrow's text. */
export function EyebrowDot() {
  const dim = useBlinkDim(800);
  return <i aria-hidden="true" className={dim ? 'is-dim' : undefined} />;
}

/** The glow behind the launch screens' emblem: it pulses between a small dim step and a wide bright one. */
export function PulseBeam() {
  const dim = useBlinkDim(900);
  return <span aria-hidden="true" className={dim ? 'launch-beam is-dim' : 'launch-beam'} />;
}

/** Text that blinks while something is awaited. */
export function BlinkText({ children }: { children: ReactNode }) {
  const dim = useBlinkDim(700);
  return <span className={dim ? 'blink is-dim' : 'blink'}>{children}</span>;
}
