// The kit page answers the page address's "kit" parameter, in builds that carry it.
export function kitPageRequested(search: string = typeof location === 'undefined' ? '' : location.search): boolean {
  return __KIT_PAGE__ && new URLSearchParams(search).has('kit');
}

declare global {
  interface Window {
    /** What went wrong while the kit page loaded: policy refusals and uncaught errors. */
    __kitProblems?: string[];
  }
}

/** Starts recording the page's problems for the screenshot tests (before anything renders). */
export function recordKitProblems(): void {
  const problems: string[] = (window.__kitProblems = []);
  document.addEventListener('securitypolicyviolation', (event) =>
    problems.push(`refused by ${event.violatedDirective}: ${event.blockedURI}`),
  );
  window.addEventListener('error', (event) => problems.push(`error: ${event.message || String(event.target)}`), true);
  window.addEventListener('unhandledrejection', (event) => problems.push(`unhandled rejection: ${String(event.reason)}`));
}
