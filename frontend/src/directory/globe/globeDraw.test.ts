import { describe, expect, it } from 'vitest';
import { labelPlace } from './globeDraw';

describe('node labels', () => {
  // A 100-pixel label on a 500-pixel canvas, 3 pixels kept from each edge; the baseline sits 13 pixels
  // below the top at least (the text's height above it), and inside the canvas.
  it.each([
    ['in the middle, where the node is', 250, 200, { x: 250, y: 200 }],
    ['a node near the left edge, moved right ("UORL · ASHBURN")', 20, 200, { x: 53, y: 200 }],
    ['a node near the right edge, moved left ("SÃO PAUL")', 490, 200, { x: 447, y: 200 }],
    ['a node near the top, moved down', 250, 4, { x: 250, y: 13 }],
  ])('%s', (_, x, baseline, want) => expect(labelPlace(x, baseline, 100, 500)).toEqual(want));
});
