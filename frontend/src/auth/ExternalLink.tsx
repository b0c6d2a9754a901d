// A link that opens in a new browsing context; inside the desktop shell the system browser opens
// the address instead of the web view navigating.
import type { MouseEvent, ReactNode } from 'react';
import { openInBrowser } from '../shell/commands';
import { isDesktopShell } from '../shell/bridge';

export type ExternalLinkProps = {
  href: string;
  className?: string;
  children?: ReactNode;
};

export function ExternalLink({ href, className, children }: ExternalLinkProps) {
  const onClick = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!isDesktopShell()) return;
    event.preventDefault();
    void openInBrowser(href);
  };
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" className={className} onClick={onClick}>
      {children}
    </a>
  );
}
