"""The whole launcher window of a test-hook build against the fake services: start-up (splash,
sign-in or library), play links at start and handed over, the settings view writing
settings.json, removal of all data, the window buttons and resize handles under a real window
manager, and each skin's frame on its screens. One signed-in launcher serves the window cases."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Suite, patient, start_window_manager, wait_until  # noqa: E402
from webdriver import Launcher, WebDriverError, run_window_program  # noqa: E402
from web_proxy import take_refused  # noqa: E402
from world import FakeWorld  # noqa: E402
# The shared window helpers, also under this module's name for the suites that import them from here.
from window_helpers import (CLICK_JS, DATA_DIR_NAME, Home, Keyring, click, element_centre, geometry,  # noqa: E402,F401
                            launcher_window, launchers_with_home, our_launchers, photograph_window, screen_of,
                            wait_gone, wait_screen, window_box)

suite = Suite("app")
SERVER = "vanilla.tarnel-fake.net"
LINK = f"tarnel://play/abc?host=https%3A%2F%2F{SERVER}"
OTHER_LINK = f"tarnel://play/second?host=https%3A%2F%2F{SERVER}"


def start(ctx, home=None, args=(), binary=None, **env):
    environment = {**ctx.world.environment(), **ctx.keyring.env, "TARNEL_E2E_RUN": ctx.run_token, **env}
    if home:
        environment.update(home.env())
    page = Launcher(ctx.build_dir, args=args, env=environment, binary=binary)
    page.start()
    ctx.open.append(page)
    return page


def stop(ctx, page):
    """Ends the session, waits for its launcher to be gone and checks that no other launcher of that
    home outlives it (a restarted one, say)."""
    home = page.env["HOME"]
    running = launchers_with_home(home)
    page.stop()
    ctx.open.remove(page)
    wait_gone(running, what="the launcher of the case to exit")
    left = launchers_with_home(home)
    assert not left, f"launchers of the case still running: {left}"


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=patient(10))


# Where the page last saw the pointer move, in screen pixels (a listener added once).
POINTER_AT_JS = """
if (!window.__pointerAt) {
  window.__pointerAt = [null, null];
  document.addEventListener('mousemove', (e) => { window.__pointerAt = [e.screenX, e.screenY]; }, true);
}
return window.__pointerAt;
"""

# How many presses of a double click the page has seen (a listener added once).
DOUBLE_PRESSES_JS = """
if (window.__doublePresses === undefined) {
  window.__doublePresses = 0;
  document.addEventListener('mousedown', (e) => { if (e.detail === 2) window.__doublePresses += 1; }, true);
}
return window.__doublePresses;
"""


def drag(page, window, start_point, end_point, expected, what):
    """A real pointer pressed at `start_point`, moved in ten steps to `end_point` and released once
    the window is at `expected` (x, y, width, height); returns the window's geometry once the page
    has the pointer again."""
    page.run_js(POINTER_AT_JS)
    path = [tuple(a + (b - a) * step // 10 for a, b in zip(start_point, end_point)) for step in range(1, 11)]
    xdotool("mousemove", "--sync", *start_point, "mousedown", 1)
    for point in path:
        xdotool("mousemove", "--sync", *point)

    # The page hands the press to the window manager, which moves or resizes the window from then on;
    # motion before it had taken the pointer went to the page. Until the window is there, the pointer
    # goes a step back and to the end again.
    def there():
        if geometry(window)[:4] == expected:
            return True
        xdotool("mousemove", "--sync", *path[-2])
        xdotool("mousemove", "--sync", *end_point)
        return False
    try:
        wait_until(there, step=0.2, what=what)
    except TimeoutError:
        raise AssertionError(f"{what}: expected {expected}, the window is at {geometry(window)[:4]}") from None
    finally:
        xdotool("mouseup", 1)
    # The window manager lets the pointer go once it has the release; until then a press would be its
    # own, not the page's. The page has it again once it sees the pointer move to a point of its own.
    nudges = [(end_point[0] + 1, end_point[1] + 1), (end_point[0] + 2, end_point[1] + 1)]
    turn = [0]

    def page_has_pointer():
        point = nudges[turn[0] % 2]
        turn[0] += 1
        xdotool("mousemove", "--sync", *point)
        return page.run_js(POINTER_AT_JS) == list(point)
    wait_until(page_has_pointer, step=0.1, what=f"the page to have the pointer again after {what}")
    return geometry(window)


def double_click(page, point, what):
    """A real double click at `point`, once the page has seen its second press. The first press starts
    a move of the window manager, which has the pointer until the release: on a busy machine the
    second press can reach it instead of the page, and the double click is made again."""
    seen = page.run_js(DOUBLE_PRESSES_JS)
    for attempt in range(3):
        xdotool("mousemove", "--sync", *point, "click", "--repeat", "2", "--delay", "80", "1")
        try:
            wait_until(lambda: page.run_js(DOUBLE_PRESSES_JS) > seen, timeout=5, what=what, retry=True)
            return
        except TimeoutError:
            if attempt == 2:
                raise


# -- set-up -------------------------------------------------------------------------------------

def setup(ctx):
    ctx.work = tempfile.mkdtemp(prefix="tarnel-app-e2e-")
    ctx.run_token = uuid.uuid4().hex
    ctx.world = FakeWorld()
    ctx.keyring = Keyring(os.path.join(ctx.work, "keyring"))
    ctx.open = []
    ctx.shared = None
    ctx.wm = start_window_manager()


def teardown(ctx):
    for page in list(ctx.open):
        page.stop()
    for pid in our_launchers(ctx.run_token):
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    ctx.wm.terminate()
    ctx.keyring.stop()
    ctx.world.close()
    shutil.rmtree(ctx.work, ignore_errors=True)


# -- cases --------------------------------------------------------------------------------------

@suite.case("a fresh start shows the splash, then sign-in; the window carries the application icon")
def _(ctx):
    ctx.keyring.forget_token()
    page = start(ctx, home=Home(ctx.work))
    # The page replaces the splash once the stored-token check has answered.
    wait_screen(page, "signin")
    assert page.run_js("return !!document.querySelector('.lw-win.os-gnome .tb')")
    icon = subprocess.run(["xprop", "-id", launcher_window(page), "_NET_WM_ICON"], capture_output=True, text=True,
                          timeout=patient(10)).stdout
    assert "Icon (128 x 128)" in icon, icon[:200]
    stop(ctx, page)


@suite.case("with a stored token: splash, then the library, from the real libsecret store")
def _(ctx):
    page, _ = library_window(ctx)
    assert page.run_js("return !!document.querySelector('.lw-body .lw-sidebar .navitem.on')")


def display_size():
    return tuple(int(n) for n in subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                                                timeout=patient(10)).stdout.split())


def library_window(ctx):
    """The signed-in launcher the window cases share, on its library in the gnome skin: the page
    and its X window, shown. A fresh one when none is open or the last case left it elsewhere."""
    page = ctx.shared
    try:
        if page and screen_of(page) != "library":
            page.reload_with()
            wait_screen(page, "library")
    except Exception as error:  # the page is gone: start another
        print(f"the shared launcher is no longer answering: {error}", flush=True)
        ctx.open.remove(page)
        page = None
    if not page:
        ctx.keyring.store_token()
        page = ctx.shared = start(ctx, home=Home(ctx.work))
        wait_screen(page, "library")
    window = launcher_window(page)
    assert geometry(window)[4] == "IsViewable"
    return page, window


@suite.case("the title bar moves the real window and a double click on it maximises and restores; "
            "the page's next click still lands")
def _(ctx):
    page, window = library_window(ctx)
    before = geometry(window)

    title = element_centre(page, ".tb-center")
    moved = drag(page, window, title, (title[0] - 100, title[1] - 40),
                 (before[0] - 100, before[1] - 40, before[2], before[3]), "the window to move")
    # The window manager takes the button's release during the move: the page must not miss it.
    xdotool("mousemove", "--sync", *element_centre(page, ".nav-foot .navitem"), "click", "1")
    wait_screen(page, "settings", timeout=5)

    double_click(page, element_centre(page, ".tb-center"), "a double click on the title bar")
    wait_until(lambda: geometry(window)[2:4] == display_size(), timeout=5, what="a double click to maximise")
    double_click(page, element_centre(page, ".tb-center"), "a second double click on the title bar")
    wait_until(lambda: geometry(window)[:4] == moved[:4], timeout=5, what="a double click to restore")


# What each skin's title bar holds in the window: its class, window buttons and resize handles.
CHROME_JS = """
return [document.querySelector('.lw-win').className,
        [...document.querySelectorAll('.tb button')].map(b => b.getAttribute('aria-label')).join(' '),
        document.querySelectorAll('.rz').length];
"""
CHROME = {"mac": ["lw-win os-mac", "", 0], "win": ["lw-win os-win", "Minimize Maximize Close", 0],
          "gnome": ["lw-win os-gnome", "Minimize Maximize Close", 8]}


@suite.case("each skin's frame in the window on sign-in, library, browse and settings")
def _(ctx):
    page, _ = library_window(ctx)

    def assert_frame(skin, screen):
        wait_screen(page, screen)
        assert page.run_js(CHROME_JS) == CHROME[skin], (skin, screen, page.run_js(CHROME_JS))
    for skin in ("mac", "win", "gnome"):
        page.reload_with(f"os={skin}&firstrun")
        assert_frame(skin, "signin")
        page.reload_with(f"os={skin}")
        assert_frame(skin, "library")
        for button, screen in (("Browse", "browse"), ("Settings", "settings")):
            click(page, button)
            assert_frame(skin, screen)
    page.reload_with()
    wait_screen(page, "library")


@suite.case("the resize handles resize the real window from a corner and from an edge, never below 880 x 600; "
            "the window buttons maximise, restore, minimise and close it")
def _(ctx):
    page, window = library_window(ctx)
    x, y, width, height, _ = before = geometry(window)

    corner = element_centre(page, ".rz-se")
    grown = drag(page, window, corner, (corner[0] + 80, corner[1] + 60), (x, y, width + 80, height + 60),
                 "the south-east corner to resize the window")

    # Dragged far inwards, the west edge stops at the smallest size and keeps the east edge in place.
    edge = element_centre(page, ".rz-w")
    narrowed = drag(page, window, edge, (edge[0] + 500, edge[1]), (x + width + 80 - 880, y, 880, height + 60),
                    "the west edge to resize the window")
    north = element_centre(page, ".rz-n")
    lowered = drag(page, window, north, (north[0], north[1] + 400), (narrowed[0], y + height + 60 - 600, 880, 600),
                   "the north edge to resize the window")
    # The page's own size follows the window's.
    page.wait_for("return innerWidth === 880 && innerHeight === 600")

    click(page, "Maximize")
    wait_until(lambda: geometry(window)[2:4] == display_size(), timeout=5, what="the window to fill the screen")
    click(page, "Maximize")
    wait_until(lambda: geometry(window)[:4] == lowered[:4], timeout=5, what="the window to be restored")

    click(page, "Minimize")
    wait_until(lambda: geometry(window)[4] != "IsViewable", timeout=5, what="the window to be minimised")
    # Clicked after the script has answered: the window goes with the page.
    closed = launchers_with_home(page.env["HOME"])
    assert len(closed) == 1, closed
    page.run_js_ending("setTimeout(() => document.querySelector('[aria-label=Close]').click(), 100); return null;")
    wait_gone(closed, what="Close to end the launcher")
    ctx.shared = None
    stop(ctx, page)


@suite.case("a play link at start opens its confirm screen; one handed over by a second start too")
def _(ctx):
    ctx.keyring.store_token()
    page = start(ctx, home=Home(ctx.work), args=[LINK])
    wait_screen(page, "confirm")
    # The confirm screen asks the server for that loadout's manifest.
    wait_until(lambda: manifest_asked(ctx, "abc"), timeout=20, what="the manifest of abc")
    wait_until(lambda: page.run_js(CLICK_JS, "Cancel", None), timeout=20, what="the confirm screen's Cancel")
    wait_screen(page, "library")
    second = run_window_program([page.binary, OTHER_LINK], page.env, capture_output=True, timeout=patient(30))
    assert second.returncode == 0, second.stderr
    wait_screen(page, "confirm")
    wait_until(lambda: manifest_asked(ctx, "second"), timeout=20, what="the manifest of second")
    stop(ctx, page)


def manifest_asked(ctx, loadout):
    return ctx.world.requests(host=SERVER, path=f"/i/{loadout}/manifest.json")


SETTINGS_STEPS_JS = """
const done = arguments[0];
const click = (text) => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === text).click();
const type = (label, value, leave) => {
  const input = document.querySelector(`[aria-label="${label}"]`);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  if (leave) { input.focus(); input.blur(); }
};
const later = () => new Promise(r => setTimeout(r, 50));
(async () => {
  click('System'); await later();
  click('Per server'); await later();
  click('Latest'); await later();
  const stick = document.querySelector('[role=slider]');
  stick.focus();
  for (const key of ['End', 'ArrowLeft', 'ArrowLeft']) {
    stick.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));
    await later();
  }
  click('Custom'); await later();
  type('Window width in pixels', '100', true); await later();
  type('Window height in pixels', '1080', true); await later();
  type('JVM arguments', '-XX:+UseG1GC', false); await later();
  return true;
})().then(done, e => done(String(e)));
"""


@suite.case("every setting changed in the view is in settings.json and survives a restart")
def _(ctx):
    ctx.keyring.store_token()
    home = Home(ctx.work)
    page = start(ctx, home=home)
    wait_screen(page, "library")
    click(page, "Settings")
    wait_screen(page, "settings")
    assert page.run_async_js(SETTINGS_STEPS_JS) is True
    expected = {"javaRuntime": "system", "memoryGb": 14, "syncGameOptions": False, "jvmArgs": "-XX:+UseG1GC",
                "windowSize": {"width": 320, "height": 1080}, "modUpdatePolicy": "latest"}
    wait_until(lambda: home.settings() == expected, what=f"settings.json {expected}, last {home.settings()}")
    stop(ctx, page)
    page = start(ctx, home=home)
    wait_screen(page, "library")
    click(page, "Settings")
    wait_screen(page, "settings")
    shown = page.run_js("""return {
      pressed: [...document.querySelectorAll('.seg button[aria-pressed=true]')].map(b => b.textContent),
      memory: document.querySelector('[role=slider]').getAttribute('aria-valuenow'),
      width: document.querySelector('[aria-label="Window width in pixels"]').value,
      jvm: document.querySelector('[aria-label="JVM arguments"]').value };""")
    assert shown == {"pressed": ["System", "Per server", "Latest", "Custom"], "memory": "14", "width": "320",
                     "jvm": "-XX:+UseG1GC"}, shown
    assert home.settings() == expected
    stop(ctx, page)


DEFAULTS_SHOWN = {"pressed": ["Bundled", "Shared", "Compatible", "Default"], "memory": "6", "jvm": ""}
SETTINGS_SHOWN_JS = """return {
  pressed: [...document.querySelectorAll('.seg button[aria-pressed=true]')].map(b => b.textContent),
  memory: document.querySelector('[role=slider]').getAttribute('aria-valuenow'),
  jvm: document.querySelector('[aria-label="JVM arguments"]').value };"""
WHOLE_SETTINGS = ('{\n  "javaRuntime": "bundled",\n  "jvmArgs": "-Xss4M",\n  "memoryGb": 12,\n'
                  '  "modUpdatePolicy": "latest",\n  "syncGameOptions": false,\n  "windowSize": null\n}')


def kept_copies(home, name):
    return sorted(n for n in os.listdir(home.data_dir) if n.startswith(name + ".unreadable-"))


@suite.case("a damaged settings.json survives a change in the view: kept aside byte for byte, "
            "the view shows the defaults; a second one is kept beside the first")
def _(ctx):
    ctx.keyring.store_token()
    home = Home(ctx.work)
    os.makedirs(home.data_dir)
    settings_file = os.path.join(home.data_dir, "settings.json")
    damages = [WHOLE_SETTINGS[:WHOLE_SETTINGS.index("modUpd") + 3].encode(),  # cut short in a key
               b"javaRuntime=system\nmemoryGb=12\n\xff"]                       # not JSON, not UTF-8
    for kept_so_far, damaged in enumerate(damages, start=1):
        with open(settings_file, "wb") as f:
            f.write(damaged)
        page = start(ctx, home=home)
        wait_screen(page, "library")
        click(page, "Settings")
        wait_screen(page, "settings")
        assert page.run_js(SETTINGS_SHOWN_JS) == DEFAULTS_SHOWN, page.run_js(SETTINGS_SHOWN_JS)
        click(page, "System")
        expected = {"javaRuntime": "system", "memoryGb": 6, "syncGameOptions": True, "jvmArgs": "",
                    "windowSize": None, "modUpdatePolicy": "compatible"}
        wait_until(lambda: home.settings() == expected, what=f"settings.json {expected}, last {home.settings()}")
        kept = kept_copies(home, "settings.json")
        assert len(kept) == kept_so_far, kept
        with open(os.path.join(home.data_dir, kept[-1]), "rb") as f:
            assert f.read() == damaged, kept[-1]
        said = f"could not be read as a document; kept it as {os.path.join(home.data_dir, kept[-1])}"
        wait_until(lambda: said in page.output_tail(400), what=f"the line {said!r} on standard error")
        stop(ctx, page)
    for name, damaged in zip(kept_copies(home, "settings.json"), damages):
        with open(os.path.join(home.data_dir, name), "rb") as f:
            assert f.read() == damaged, name


@suite.case("a settings.json that links to the player's dotfiles is read through the link, and written "
            "through it: the link stays and its target holds the change")
def _(ctx):
    ctx.keyring.store_token()
    home = Home(ctx.work)
    os.makedirs(home.data_dir)
    dotfiles = os.path.join(home.path, "dotfiles")
    os.makedirs(dotfiles)
    target = os.path.join(dotfiles, "tarnel-settings.json")
    with open(target, "w") as f:
        f.write(WHOLE_SETTINGS)
    link = os.path.join(home.data_dir, "settings.json")
    os.symlink("../../dotfiles/tarnel-settings.json", link)
    page = start(ctx, home=home)
    wait_screen(page, "library")
    click(page, "Settings")
    wait_screen(page, "settings")
    shown = {"pressed": ["Bundled", "Per server", "Latest", "Default"], "memory": "12", "jvm": "-Xss4M"}
    page.wait_for(f"return {json.dumps(shown['memory'])} === "
                  "document.querySelector('[role=slider]').getAttribute('aria-valuenow')")
    assert page.run_js(SETTINGS_SHOWN_JS) == shown, page.run_js(SETTINGS_SHOWN_JS)
    click(page, "System")
    expected = {**json.loads(WHOLE_SETTINGS), "javaRuntime": "system"}
    wait_until(lambda: home.settings() == expected, what=f"settings.json {expected}, last {home.settings()}")
    assert os.readlink(link) == "../../dotfiles/tarnel-settings.json"
    with open(target) as f:
        assert json.load(f) == expected
    assert sorted(os.listdir(dotfiles)) == ["tarnel-settings.json"], os.listdir(dotfiles)
    stop(ctx, page)


@suite.case("remove all data empties the data folder and signs out")
def _(ctx):
    ctx.keyring.store_token()
    home = Home(ctx.work)
    os.makedirs(os.path.join(home.data_dir, "instances", "x"))
    with open(os.path.join(home.data_dir, "library.json"), "w") as f:
        json.dump([{"loadoutId": "a", "tarnelOrigin": "https://mc.example.org", "lastPlayedAt": 1}], f)
    page = start(ctx, home=home)
    wait_screen(page, "library")
    click(page, "Settings")
    wait_screen(page, "settings")
    page.wait_for("return document.querySelector('.set-dir-field').value !== '…'")
    page.run_js("document.querySelector('.set-row .set-signout').click()")
    wait_until(lambda: _accept_alert(page), what="the confirmation dialog")
    wait_screen(page, "signin")
    assert not os.path.exists(home.data_dir) or os.listdir(home.data_dir) == [], os.listdir(home.data_dir)
    assert not ctx.keyring.has_token()
    stop(ctx, page)


# Last: the skin picture's route stays for the rest of the suite.
@suite.case("signed in, the avatar shows the face from the skin picture of the fake home service, which the web "
            "view asked through the tests' proxy: nothing beyond loopback")
def _(ctx):
    skin = os.path.join(ctx.work, "skin.png")
    subprocess.run(["convert", "-size", "64x64", "xc:#3a7d44", f"png:{skin}"], check=True, timeout=patient(20))
    ctx.world.route(host="tarnel-mc.io", path="/api/skin/*", headers={"content-type": "image/png"}, body_file=skin)
    ctx.keyring.store_token()
    page = start(ctx, home=Home(ctx.work))
    wait_screen(page, "library")
    page.wait_for("return !!document.querySelector('.lw-sidebar .av .av-face')")
    assert ctx.world.requests(method="GET", host="tarnel-mc.io", path="/api/skin/*")
    assert take_refused() == []
    stop(ctx, page)


def _accept_alert(page):
    try:
        page.command("POST", "/alert/accept", {})
        return True
    except WebDriverError:
        return False


if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
