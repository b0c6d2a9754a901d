// The kit page answers the page address's "kit" parameter, in builds that carry it.
export function kitPageRequested(search: string = typeof location === 'undefined' ? '' : location.search): boolean {
  return __KIT_PAGE__ && new URLSearchParams(search).has('kit');
}
