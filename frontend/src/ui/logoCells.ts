// The launcher's mark as plain data, for the PixelLogo component and the page's static first frame.

// Row by row from the top of a 16 × 16 grid; the view box shows rows 2–14.
const LOGO_ROWS = [
  '................',
  '.......LL.......',
  '.......LL.......',
  '......LLLL......',
  '.....MMMMMM.....',
  '.....GGGGGG.....',
  '....MGGGGGGM....',
  '....GGGGGGGG....',
  '...MGGGGGGGGM...',
  '...DDDDDDDDDD...',
  '..MDDDDDDDDDDM..',
  '..DDDDDDDDDDDD..',
  '.MDDDDDDDDDDDDM.',
  '.EEEEEEEEEEEEEE.',
  '................',
  '................',
];
const LOGO_COLOURS: Record<string, string> = { L: '#dff7e6', G: '#46c97a', M: '#34a862', D: '#237846', E: '#16432a' };

export const LOGO_CELLS = LOGO_ROWS.flatMap((row, y) =>
  [...row].flatMap((cell, x) => (LOGO_COLOURS[cell] ? [{ x, y, fill: LOGO_COLOURS[cell] }] : [])),
);

export const LOGO_CLASS = 'block shrink-0 [image-rendering:pixelated]';

/** The mark as SVG markup, as PixelLogo draws it without a title. */
export function pixelLogoMarkup(size: number): string {
  const cells = LOGO_CELLS.map(({ x, y, fill }) => `<rect x="${x}" y="${y}" width="1" height="1" fill="${fill}"></rect>`).join('');
  return `<svg viewBox="0 1 16 13" width="${size}" height="${(size * 13) / 16}" shape-rendering="crispEdges" class="${LOGO_CLASS}" aria-hidden="true">${cells}</svg>`;
}
