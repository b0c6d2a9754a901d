// The full-window frame of the flow screens (sign-in, confirm, launching, playing, failure) and
// of the splash: a background grid, a scan-line layer, an optional aside and a scrolling column.
import type { ReactNode } from 'react';
import { mergeClassNames } from '.';
import './flowFrame.css';

export type FlowFrameProps = {
  className?: string;
  aside?: ReactNode;
  children?: ReactNode;
};

export function FlowFrame({ className, aside, children }: FlowFrameProps) {
  return (
    <div className={mergeClassNames('flow', className)}>
      <div className="gh-grid" aria-hidden="true" />
      <div className="gh-scan" aria-hidden="true" />
      {aside}
      <div className="flow-scroll">{children}</div>
    </div>
  );
}
