"""The front end in the real launcher window: the settings and library documents of a previous
run are read back through the back end, and a change made in the page reaches the file; the kit
page in each skin is photographed and checked, and every embedded file is served with its type.

Usage: python3 window.py <build dir> <junit file>   (needs a display: run through ../window-suite.sh)
"""

import base64
import json
import os
import shutil
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import junit  # noqa: E402
from harness import wait_until  # noqa: E402
from webdriver import Launcher  # noqa: E402
from window_helpers import Keyring  # noqa: E402  (a private session bus with gnome-keyring)

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kit_check  # noqa: E402

with open(os.path.join(HERE, "kit-probe.js")) as _probe:
    KIT_PROBE_JS = ("const done = arguments[0]; Promise.resolve(" + _probe.read().strip() + ")"
                    ".then(done, e => done({error: String(e)}));")
SCREENSHOTS = os.environ.get("TARNEL_SCREENSHOTS", os.path.join(tempfile.gettempdir(), "tarnel-screenshots"))

DATA_DIR_NAME = "io.tarnel-mc.TarnelLauncher"
DEFAULT_SETTINGS = {"javaRuntime": "bundled", "memoryGb": 6, "syncGameOptions": True, "jvmArgs": "",
                    "windowSize": None, "modUpdatePolicy": "compatible"}

# The memory stick of the settings view, moved with its keys.
SET_MEMORY_JS = """
const stick = document.querySelector('[role=slider]');
if (!stick) return false;
const steps = Number(arguments[0]) - Number(stick.getAttribute('aria-valuenow'));
for (let i = 0; i < Math.abs(steps); i++)
  stick.dispatchEvent(new KeyboardEvent('keydown', { key: steps > 0 ? 'ArrowRight' : 'ArrowLeft', bubbles: true }));
return true;
"""

MEMORY_SHOWN_JS = "return document.querySelector('[role=slider]')?.getAttribute('aria-valuenow')"

CLICK_BUTTON_JS = """
const button = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]);
if (!button) return false;
button.click();
return true;
"""


class Home:
    """One user's folders, kept across launcher runs."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="tarnel-frontend-window-")
        self.data_dir = os.path.join(self.path, "data", DATA_DIR_NAME)

    def env(self):
        return {"HOME": self.path,
                "XDG_DATA_HOME": os.path.join(self.path, "data"),
                "XDG_STATE_HOME": os.path.join(self.path, "state"),
                "XDG_CONFIG_HOME": os.path.join(self.path, "config"),
                "XDG_CACHE_HOME": os.path.join(self.path, "cache")}

    def write_document(self, name, value):
        os.makedirs(self.data_dir, exist_ok=True)
        with open(os.path.join(self.data_dir, name), "w") as f:
            json.dump(value, f)

    def read_document(self, name):
        with open(os.path.join(self.data_dir, name)) as f:
            return json.load(f)

    def wait_for_document(self, name, expected):
        def written():
            try:
                return self.read_document(name) == expected
            except (OSError, ValueError):
                return False
        wait_until(written, what=f"{name} to hold {expected}")

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


# A signed-in player: the keyring holds a refresh token, so start-up goes to the library.
KEYRING = None


def signed_in_env(home):
    return {**home.env(), **KEYRING.env}


def open_settings(launcher):
    """From the library (a token is stored) to the settings view."""
    launcher.wait_for("return document.querySelector('[data-screen]')?.dataset.screen === 'library'")
    assert launcher.run_js(CLICK_BUTTON_JS, "Settings"), "no Settings button"
    launcher.wait_for("return !!document.querySelector('[role=slider]')")


def wait_memory(launcher, expected):
    launcher.wait_for(f"{MEMORY_SHOWN_JS} === {json.dumps(str(expected))}")


def case_previous_run_read_back(build_dir):
    home = Home()
    try:
        home.write_document("library.json", [
            {"loadoutId": "kept", "tarnelOrigin": "https://mc.example", "lastPlayedAt": 5},
            {"loadoutId": "dropped", "tarnelOrigin": ""},
        ])
        with Launcher(build_dir, env=signed_in_env(home)) as launcher:
            open_settings(launcher)
            wait_memory(launcher, 6)
            assert launcher.run_js(SET_MEMORY_JS, 9), "no memory field"
            wait_memory(launcher, 9)
            home.wait_for_document("settings.json", {**DEFAULT_SETTINGS, "memoryGb": 9})
        with Launcher(build_dir, env=signed_in_env(home)) as launcher:
            open_settings(launcher)
            wait_memory(launcher, 9)
            assert launcher.run_js(CLICK_BUTTON_JS, "Servers"), "no Servers button"
            launcher.wait_for("return document.querySelectorAll('.lib-card').length === 1")
        assert home.read_document("settings.json") == {**DEFAULT_SETTINGS, "memoryGb": 9}
    finally:
        home.remove()


def case_normalised_on_read(build_dir):
    home = Home()
    try:
        home.write_document("settings.json", {"memoryGb": 32, "javaRuntime": "System"})
        with Launcher(build_dir, env=signed_in_env(home)) as launcher:
            open_settings(launcher)
            wait_memory(launcher, 16)
            # reading alone never rewrites the file
            assert home.read_document("settings.json") == {"memoryGb": 32, "javaRuntime": "System"}
    finally:
        home.remove()


def save_screenshot(launcher, path):
    with open(path, "wb") as f:
        f.write(base64.b64decode(launcher.command("GET", "/screenshot")))
    print(f"screenshot: {path}")


# One launcher with no stored settings serves the kit and the asset cases.
SHARED = None


def shared_launcher(build_dir):
    global SHARED
    if SHARED is None:
        # With animations: without them WebKitWebDriver's screenshot of the still kit page does not
        # come back.
        SHARED = Launcher(build_dir, animations=True)
        SHARED.start()
    return SHARED


def case_kit_page_in_each_skin(build_dir):
    os.makedirs(SCREENSHOTS, exist_ok=True)
    failures = []
    launcher = shared_launcher(build_dir)
    for skin in ("mac", "win", "gnome"):
        launcher.navigate(f"app://localhost/index.html?kit&os={skin}")
        launcher.wait_for("return !!document.querySelector('[data-kit-skin]') && !!window.__TARNEL__")
        probe = launcher.run_async_js(KIT_PROBE_JS, timeout_ms=20000)
        assert probe and "error" not in probe, probe
        shot = os.path.join(SCREENSHOTS, f"window-kit-{skin}.png")
        save_screenshot(launcher, shot)
        failures += [f"{skin}: {problem}" for problem in kit_check.check(shot, probe)]
    assert not failures, "\n".join(failures)


FETCH_TYPES_JS = """
const done = arguments[0];
const boot = document.querySelector('script[type=module]').getAttribute('src');
const sheet = document.querySelector('link[rel=stylesheet]').getAttribute('href');
(async () => {
  const script = (await (await fetch(boot)).text()).match(/\/assets\/index-[\w-]{8}\.js/)[0];
  const css = await (await fetch(sheet)).text();
  const fonts = [...new Set([...css.matchAll(/url\\(([^)]+)\\)/g)].map(m => m[1].replace(/["']/g, '')))];
  const maps = [...new Set((await (await fetch(script)).text()).match(/\/assets\/countries-110m-[\w-]{8}\.json/g) ?? [])];
  const types = {};
  for (const path of ['/index.html', boot, script, sheet, ...maps, ...fonts]) {
    const reply = await fetch(path);
    types[path] = reply.status + ' ' + reply.headers.get('content-type') + ' ' + (await reply.arrayBuffer()).byteLength;
  }
  return types;
})().then(done, e => done({error: String(e)}));
"""


def case_assets_served_with_their_types(build_dir):
    types = shared_launcher(build_dir).run_async_js(FETCH_TYPES_JS, timeout_ms=20000)
    assert "error" not in types, types
    fonts = {path: kind for path, kind in types.items() if path.endswith((".woff", ".woff2"))}
    assert len(types) == 41 and len(fonts) == 36, sorted(types)
    for path, kind in types.items():
        status, content_type, size = kind.split(" ")
        want = {"html": "text/html", "js": "text/javascript", "css": "text/css", "json": "application/json"}.get(path.rsplit(".", 1)[-1],
                                                                                  "application/font-woff")
        assert status == "200" and content_type == want and int(size) > 0, (path, kind)


def main():
    global KEYRING
    build_dir, results_file = sys.argv[1], sys.argv[2]
    keyring_folder = tempfile.mkdtemp(prefix="tarnel-frontend-keyring-")
    KEYRING = Keyring(keyring_folder)
    KEYRING.store_token()
    cases = [("settings and library of a previous run are read back in the window", case_previous_run_read_back),
             ("stored settings are normalised on read and not rewritten", case_normalised_on_read),
             ("the kit page in each skin paints the palette and the frame, fonts load under the policy",
              case_kit_page_in_each_skin),
             ("the page, its boot script, the script, the style sheet, the map and the 36 fonts are served with their types",
              case_assets_served_with_their_types)]
    results = []
    for name, body in cases:
        started = time.monotonic()
        try:
            body(build_dir)
            failure = None
            print(f"ok: {name}")
        except Exception:
            failure = traceback.format_exc()
            print(f"FAILED: {name}\n{failure}")
        results.append((name, time.monotonic() - started, failure))
    failures = junit.write(results_file, "frontend-window", results)
    if SHARED:
        SHARED.stop()
    KEYRING.stop()
    shutil.rmtree(keyring_folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
