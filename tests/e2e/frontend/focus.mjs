// Keyboard focus on a page: every Tab stop must show where it is.

/** Presses Tab through the page (at most `limit` times, until the focus comes round again) and
 *  lists the stops a player could not see: no outline, ring or shadow on the focused element,
 *  or the element itself hidden, empty or outside the window. */
export async function invisibleTabStops(page, limit = 40) {
  await page.evaluate(() => document.activeElement?.blur());
  const hidden = [];
  const seen = new Set();
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    const stop = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return null;
      const style = getComputedStyle(element);
      const box = element.getBoundingClientRect();
      const ringed = (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none';
      const wellRinged = !!element.closest('.field') && getComputedStyle(element.closest('.field')).outlineStyle !== 'none';
      const shown = box.width > 0 && box.height > 0 && box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth
        && style.visibility !== 'hidden' && Number(style.opacity) > 0;
      // The ring is cut where a scrolling or clipping ancestor ends (a shadow ring is taken as 4px).
      const outlined = style.outlineStyle !== 'none';
      const ring = outlined ? Math.max(0, parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset)) : 4;
      let clipped = false;
      for (let parent = element.parentElement; parent; parent = parent.parentElement) {
        const overflow = getComputedStyle(parent);
        if (overflow.overflowX === 'visible' && overflow.overflowY === 'visible') continue;
        const edge = parent.getBoundingClientRect();
        const left = edge.left + parent.clientLeft;
        const top = edge.top + parent.clientTop;
        if (box.left - ring < left - 0.5 || box.top - ring < top - 0.5 || box.right + ring > left + parent.clientWidth + 0.5 || box.bottom + ring > top + parent.clientHeight + 0.5) {
          clipped = true;
          break;
        }
      }
      const name = `${element.tagName.toLowerCase()}.${[...element.classList].join('.')}[${(element.getAttribute('aria-label') ?? element.textContent ?? '').trim().slice(0, 30)}]`;
      return { name: clipped ? `${name} (ring cut)` : name, visible: (ringed || wellRinged) && shown && !clipped, path: name + `@${Math.round(box.left)},${Math.round(box.top)}` };
    });
    if (!stop) continue;
    if (seen.has(stop.path)) break;
    seen.add(stop.path);
    if (!stop.visible) hidden.push(stop.name);
  }
  await page.evaluate(() => document.activeElement?.blur());
  return hidden;
}
