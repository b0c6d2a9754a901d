// The page's first frame, written into index.html when the front end is built, so that the window
// shows the launcher's frame and splash before the script has run; the root view replaces it on its
// first render. The skin is the one a Linux desktop gets (the script may pick another one).
import { pixelLogoMarkup } from '../ui/logoCells';

export function staticSplashMarkup(): string {
  return (
    '<div class="lw-win os-gnome" data-screen="splash">' +
    '<div class="tb"><div class="tb-center"><b>Tarnel</b><span>Launcher</span></div></div>' +
    '<div class="flow"><div class="gh-grid" aria-hidden="true"></div><div class="gh-scan" aria-hidden="true"></div>' +
    `<div class="flow-scroll"><div class="flow-center"><div class="signin-mark">${pixelLogoMarkup(40)}</div></div></div>` +
    '</div></div>'
  );
}
