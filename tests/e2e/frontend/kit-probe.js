// Measures the kit page (?kit&os=...) in the browser: the frame's sizes, the faces that loaded and
// the points of the screenshot whose colours the checker reads. One expression (a promise), run
// by both the chromium suite and the real-window suite.
(async () => {
  const root = document.querySelector('[data-kit-skin]');
  if (!root) return null;
  // every face, in each of its three subsets (latin, latin-ext, vietnamese)
  const sample = 'Aa \u0141\u0105 \u1ea0\u1ea1';
  await Promise.all([
    ...[400, 500, 600, 700].map((weight) => document.fonts.load(`${weight} 16px "Bricolage Grotesque"`, sample)),
    ...[400, 700].map((weight) => document.fonts.load(`${weight} 16px "Space Mono"`, sample)),
  ]).catch(() => {});
  await document.fonts.ready;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const rect = (el) => el.getBoundingClientRect();
  const centre = (el) => { const r = rect(el); return [r.left + r.width / 2, r.top + r.height / 2]; };
  const all = (selector) => [...document.querySelectorAll(selector)];
  const tb = document.querySelector('.tb');
  const sidebar = document.querySelector('.lw-sidebar');
  const tbStyle = getComputedStyle(tb);
  const primary = document.querySelector('[data-kit=btn-primary]');
  const tbHeight = rect(tb).height;
  const sidebarWidth = rect(sidebar).width;
  const points = {
    content: [sidebarWidth + 8, tbHeight + 8],
    sidebar: [sidebarWidth - 4, 300],
    titlebar: [150, tbHeight / 2],
    'btn-primary': [rect(primary).left + 5, centre(primary)[1]],
  };
  for (const swatch of all('[data-swatch]')) points[`swatch ${swatch.dataset.swatch}`] = centre(swatch);
  all('.traffic > *').forEach((light) => { points[`traffic ${light.className}`] = centre(light); });
  const faces = [];
  document.fonts.forEach((face) => faces.push(`${face.family.replace(/"/g, '')} ${face.weight} ${face.unicodeRange.slice(0, 12)} ${face.status}`));
  return {
    skin: root.dataset.kitSkin,
    classes: root.className,
    scale: window.devicePixelRatio,
    tbHeight,
    sidebarWidth,
    tbBackground: tbStyle.backgroundColor + ' ' + tbStyle.backgroundImage,
    tbBackdrop: tbStyle.backdropFilter || tbStyle.webkitBackdropFilter || 'none',
    captions: all('.caption > button').map((b) => [rect(b).width, rect(b).height]),
    gnomeButtons: all('.gnome-ctl > button').map((b) => [rect(b).width, rect(b).height, getComputedStyle(b).borderRadius]),
    trafficLeft: all('.traffic > *').map((light) => [rect(light).left, rect(light).width]),
    faces,
    problems: window.__kitProblems || ['the page records no problems'],
    points,
  };
})()
