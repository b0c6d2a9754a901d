"""Browse, globe, server panel, library and server view in the real window of a test-hook build,
signed in from the start, against the fake directory and launch world: the list and its filters,
a real pointer's click and drag on the globe, "Install & Play" through the confirm screen to the
started fake game, the library's size on disk and its update chip after the manifest changed,
and the server view's sections, open folder and uninstall. The cases run in order and share one
home, as one player would."""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Suite, patient, screenshot, start_window_manager, wait_until  # noqa: E402
from window_helpers import Home, Keyring, click, geometry, launcher_window, wait_game_runs, wait_screen  # noqa: E402
import webdriver  # noqa: E402
from webdriver import Launcher, WebDriverError  # noqa: E402
from world import FakeWorld  # noqa: E402
from launch_window_e2e import PLAYER, assert_arg, game_report  # noqa: E402

suite = Suite("views-window")
SHOTS = "views-window"
VANILLA = {"name": "Vanilla Meadow", "loadout": "vanilla-pack", "host": "vanilla.tarnel-fake.net",
           "manifest": "/i/vanilla-pack/manifest.json", "lat": 43.65, "lon": -79.38}
FABRIC = {"name": "Fabric Falls", "loadout": "fabric-pack", "host": "fabric.tarnel-fake.net",
          "manifest": "/i/fabric-pack/manifest.json"}
ALL_SERVERS = ["Fabric Falls", "Forge Fields", "Members Server", "Vanilla Meadow"]

# xdg-open as the platform's opener: records what it was asked to open instead of opening it.
RECORDING_OPENER = """#!/bin/sh
printf '%s\\n' "$*" >> "$TARNEL_E2E_OPENED"
"""


def photograph(ctx, page, name):
    """Every picture of this suite goes through here: the launcher's window, into screenshots/views-window/."""
    folder = os.path.join(ctx.results_dir, "screenshots", SHOTS)
    os.makedirs(folder, exist_ok=True)
    page.frames()  # the last change is painted
    path = os.path.join(folder, f"window-{name}.png")
    try:
        subprocess.run(["import", "-window", launcher_window(page), path], check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(f"screenshot: {path}")
    except (subprocess.SubprocessError, AssertionError):
        screenshot(path)


# -- the page ----------------------------------------------------------------------------------

def texts(page, selector):
    return page.run_js("return [...document.querySelectorAll(arguments[0])].map(e => e.textContent.trim());", selector)


def assert_shows(page, selector, wanted):
    shown = " ".join(texts(page, selector))
    for text in wanted:
        assert text in shown, f"{text!r} not in {selector}: {shown!r}"


def choose(page, label, value):
    """Picks an option of a select as the user would (React listens to the change event)."""
    assert page.run_js("""
      const select = document.querySelector(`select[aria-label="${arguments[0]}"]`);
      if (!select) return false;
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(select, arguments[1]);
      select.dispatchEvent(new Event('change', { bubbles: true }));
      return true;""", label, value), f"no select {label}"


def row_names(page):
    return page.run_js("return [...document.querySelectorAll('.browse-row:not(.skel-row)')]"
                       ".map(r => r.querySelector('.br-name').textContent);")


def wait_rows(page, names, timeout=10):
    wait_until(lambda: row_names(page) == names, timeout=timeout, what=f"rows {names}, shown {row_names(page)}")


# The globe's projection for the hit test (radius 0.485 of its height, centred in its box), from
# the camera the canvas reports; screen pixels are the window's position plus the page's.
PROJECT_JS = """
const [lat, lon] = arguments;
const box = document.querySelector('[data-testid=globe]').getBoundingClientRect();
const camera = document.querySelector('[data-testid=globe] canvas').dataset.camera.split(' ').map(Number);
const rad = Math.PI / 180, a = lat * rad, b = (lon - camera[0]) * rad, theta = camera[1] * rad;
const px = Math.cos(a) * Math.sin(b), py = -Math.sin(a), pz = Math.cos(a) * Math.cos(b);
const y = py * Math.cos(theta) + pz * Math.sin(theta), z = -py * Math.sin(theta) + pz * Math.cos(theta);
const s = 2.6 / (2.6 + (1 - z)), radius = 0.485 * box.height;
return { x: box.left + box.width / 2 + px * radius * s, y: box.top + box.height / 2 + y * radius * s,
         depth: z, camera };
"""


def camera(page):
    return [float(v) for v in page.run_js(
        "return document.querySelector('[data-testid=globe] canvas').dataset.camera || '';").split()]


def settled_camera(page):
    """The camera once it has stopped moving (the browse globe does not spin)."""
    def still():
        first = camera(page)
        page.frames(10)
        second = camera(page)
        return second if max(abs(a - b) for a, b in zip(first, second)) < 0.05 else None
    return wait_until(still, timeout=40, what="the globe to come to rest")


# Adds up the camera's longitude changes frame by frame, so that whole turns are counted too.
TURN_METER_JS = """
const canvas = document.querySelector('[data-testid=globe] canvas');
let last = Number(canvas.dataset.camera.split(' ')[0]);
window.__globeTurn = 0;
const step = () => {
  const lon = Number(canvas.dataset.camera.split(' ')[0]);
  window.__globeTurn += ((lon - last + 540) % 360) - 180;
  last = lon;
  if (canvas.isConnected) requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


def drag_right(start_point, distance):
    """A real pointer pressed, moved right in 2-pixel steps and released."""
    x, y = start_point
    steps = []
    for offset in range(2, distance + 1, 2):
        steps += ["mousemove", str(x + offset), str(y)]
    pointer("mousemove", "--sync", str(x), str(y), "mousedown", "1", *steps, "mouseup", "1")


def on_screen(page, point):
    x, y, _, _, _ = geometry(launcher_window(page))
    return int(round(x + point["x"])), int(round(y + point["y"]))


def pointer(*actions):
    subprocess.run(["xdotool", *actions], check=True, timeout=patient(10))


def format_bytes(size):
    """The page's own rendering of a size (MiB and GiB, one decimal below 10 MB)."""
    megabytes = size / (1024 * 1024)
    if size <= 0:
        return "0 MB"
    if megabytes >= 1024:
        return f"{megabytes / 1024:.1f} GB"
    if megabytes < 10:
        return f"{megabytes:.1f} MB"
    return f"{round(megabytes)} MB"


def instance_bytes(page, loadout):
    answer = page.invoke("instance_list", {"loadoutId": loadout})
    assert answer["ok"], answer
    return sum(f["sizeBytes"] for f in answer["value"])


def library_entries(ctx):
    try:
        with open(os.path.join(ctx.home.data_dir, "library.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def instance_dir(ctx, loadout):
    return os.path.join(ctx.home.data_dir, "instances", loadout)


def card(page, name):
    """What the library card of a server shows, or None without one."""
    try:
        return _card(page, name)
    except WebDriverError:
        return None


def _card(page, name):
    return page.run_js("""
      const card = [...document.querySelectorAll('.lib-card')].find(c => c.querySelector('.lc-name-text')?.textContent === arguments[0]);
      if (!card) return null;
      const chip = card.querySelector('.chip.update');
      return { cache: card.querySelector('.cache-state')?.textContent.trim() ?? null,
               cacheClass: card.querySelector('.cache-state')?.className ?? null,
               update: chip ? [chip.textContent.trim(), chip.title] : null,
               tags: [...card.querySelectorAll('.lc-tags .chip')].map(c => c.textContent.trim()) };""", name)


# -- the launcher ------------------------------------------------------------------------------

def start(ctx):
    env = {**ctx.world.environment(), **ctx.keyring.env, **ctx.home.env(), "TARNEL_E2E_RUN": ctx.run_token,
           "TARNEL_E2E_OPENED": ctx.opened, "PATH": ctx.bin + os.pathsep + os.environ.get("PATH", "")}
    ctx.page = Launcher(ctx.build_dir, env=env)
    ctx.page.start()
    wait_screen(ctx.page, "library", timeout=30)
    return ctx.page


def stop(ctx):
    if ctx.page:
        ctx.page.stop()
        ctx.page = None
    try:
        wait_until(lambda: not our_processes(ctx.run_token), timeout=20, what="the launcher and its game to end")
    except TimeoutError:
        # Under load a web process can take longer to go; say which, and end it.
        for pid in our_processes(ctx.run_token):
            print(f"still running after the launcher stopped: {pid} {command_line(pid)}", flush=True)
            kill(pid)


def processes_with(marker, games_only=False):
    """Live processes whose environment holds `marker` ("NAME=value" bytes); with `games_only`
    just the Java programs among them."""
    return [pid for pid in webdriver.processes_with(marker) if not games_only or program_of(pid) == "java"]


def program_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return os.path.basename(f.read().split(b"\0")[0]).decode("utf-8", "replace")
    except OSError:
        return ""


def our_processes(token, games_only=False):
    """Processes started by this run (the launcher, its web processes, the game)."""
    return processes_with(f"TARNEL_E2E_RUN={token}".encode(), games_only)


def page_of(ctx):
    return ctx.page or start(ctx)


def install_from_panel(ctx, server, while_running=None):
    """Install & Play in the open panel, Install on the confirm screen, stop the game once it runs
    (after `while_running(page, pid)` has looked at it)."""
    page = ctx.page
    page.wait_for("return [...document.querySelectorAll('.server-panel button')]"
                  ".some(b => b.textContent.trim() === 'Install & Play' && !b.disabled)", timeout=15)
    click(page, "Install & Play", ".server-panel button")
    wait_screen(page, "confirm")
    page.wait_for("return !!document.querySelector('.cf-actions .btn-primary:not([disabled])')", timeout=20)
    photograph(ctx, page, f"confirm-{server['loadout']}")
    confirm = page.run_js("return document.querySelector('.cf-actions .btn-primary').textContent.trim()")
    page.run_js("document.querySelector('.cf-actions .btn-primary').click()")
    wait_screen(page, "launching")
    # The downloads, then the playing screen once the game runs.
    try:
        page.wait_for("return [...document.querySelectorAll('.launch-actions button')]"
                      ".some(b => b.textContent.trim() === 'Stop game')", timeout=150)
    except TimeoutError:
        photograph(ctx, page, f"launch-stuck-{server['loadout']}")
        raise AssertionError(f"no running game: {texts(page, '[data-screen]')}") from None
    games = wait_until(lambda: our_processes(ctx.run_token, games_only=True), timeout=30, what="the fake game to start")
    assert len(games) == 1, f"one game should run: {games}"
    # Stopped or looked at once it runs for real, not while its JVM is still starting.
    wait_game_runs(games[0])
    if while_running:
        while_running(page, games[0])
    click(page, "Stop game")
    wait_until(lambda: not our_processes(ctx.run_token, games_only=True), timeout=30, what="the fake game to end")
    click(page, "Back to library")
    wait_screen(page, "library")
    return confirm


# -- set-up ------------------------------------------------------------------------------------

def setup(ctx):
    ctx.page = ctx.wm = ctx.keyring = ctx.world = None
    ctx.work = tempfile.mkdtemp(prefix="tarnel-views-window-")
    ctx.run_token = uuid.uuid4().hex
    ctx.world = FakeWorld()
    ctx.keyring = Keyring(os.path.join(ctx.work, "keyring"))
    ctx.keyring.store_token()
    ctx.home = Home(ctx.work)
    ctx.bin = os.path.join(ctx.work, "bin")
    os.makedirs(ctx.bin)
    opener = os.path.join(ctx.bin, "xdg-open")
    with open(opener, "w") as f:
        f.write(RECORDING_OPENER)
    os.chmod(opener, os.stat(opener).st_mode | stat.S_IXUSR)
    ctx.opened = os.path.join(ctx.work, "opened.txt")
    ctx.wm = start_window_manager()


def teardown(ctx):
    if ctx.page:
        ctx.page.stop()
    for pid in our_processes(ctx.run_token):
        kill(pid)
    if ctx.wm:
        ctx.wm.terminate()
        ctx.wm.wait(timeout=10)
    if ctx.keyring:
        ctx.keyring.stop()
        # The secrets service the bus started on demand outlives the bus: end it too.
        for pid in processes_with(f"DBUS_SESSION_BUS_ADDRESS={ctx.keyring.address}".encode()):
            kill(pid)
    if ctx.world:
        ctx.world.close()
    shutil.rmtree(ctx.work, ignore_errors=True)


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return "?"


def kill(pid):
    try:
        os.kill(pid, 9)
    except OSError:
        pass


def opened(ctx):
    try:
        with open(ctx.opened) as f:
            return f.read().splitlines()
    except OSError:
        return []


# -- cases -------------------------------------------------------------------------------------

@suite.case("browse: the list shows the four servers; region, size and sort change it")
def _(ctx):
    page = page_of(ctx)
    click(page, "Browse")
    wait_screen(page, "browse")
    choose(page, "Sort", "az")
    wait_rows(page, ALL_SERVERS)
    assert texts(page, "[data-testid=result-count]") == ["4 servers"]
    photograph(ctx, page, "browse-list")
    choose(page, "Region", "eu")
    wait_rows(page, ["Fabric Falls", "Members Server"])
    choose(page, "Region", "na")
    wait_rows(page, ["Vanilla Meadow"])
    assert texts(page, "[data-testid=result-count]") == ["1 server"]
    choose(page, "Region", "asia")
    wait_rows(page, ["Forge Fields"])
    choose(page, "Region", "any")
    choose(page, "Size", "big")
    wait_until(lambda: "No servers match." in " ".join(texts(page, ".browse-side")), what="the empty list")
    assert texts(page, "[data-testid=result-count]") == ["0 servers"]
    choose(page, "Size", "any")
    choose(page, "Sort", "online")
    wait_until(lambda: (row_names(page) or [None])[0] == "Members Server", what="the busiest server first")
    assert sorted(row_names(page)) == ALL_SERVERS


@suite.case("the globe: a real click on Vanilla Meadow's point opens its panel; a real drag turns it without selecting")
def _(ctx):
    page = page_of(ctx)
    wait_screen(page, "browse")
    settled_camera(page)
    photograph(ctx, page, "browse-globe")
    point = page.run_js(PROJECT_JS, VANILLA["lat"], VANILLA["lon"])
    assert point["depth"] > 0.2, f"Vanilla Meadow is behind the globe: {point}"
    x, y = on_screen(page, point)
    pointer("mousemove", "--sync", str(x), str(y))
    page.wait_for("return document.querySelector('[data-testid=globe-tooltip]')?.textContent.includes('Vanilla Meadow')",
                  timeout=5)
    pointer("click", "1")
    page.wait_for("return document.querySelector('.server-panel .sp-name')?.textContent === 'Vanilla Meadow'", timeout=5)
    # The camera eases to the selected server: it ends at its longitude and latitude.
    eased = settled_camera(page)
    assert abs((eased[0] - VANILLA["lon"] + 540) % 360 - 180) < 0.5 and abs(eased[1] - VANILLA["lat"]) < 0.5, eased
    pointer("mousemove", "--sync", "5", "5")
    assert_shows(page, ".server-panel", ("5 / 20 online", "Open access", "Toronto, CA", "INGEST · FRA Frankfurt",
                                         "Tarnel installs Minecraft and prefills this server."))
    photograph(ctx, page, "browse-panel")

    click(page, "‹ All servers", ".server-panel button")
    page.wait_for("return !document.querySelector('.server-panel')", timeout=5)
    centre = page.run_js("const r = document.querySelector('[data-testid=globe]').getBoundingClientRect();"
                         "return { x: r.left + r.width / 2, y: r.top + r.height / 2 };")
    start_point = on_screen(page, {"x": centre["x"] - 100, "y": centre["y"] + 60})
    page.run_js(TURN_METER_JS)
    drag_right(start_point, 120)
    settled_camera(page)
    # Dragging to the right turns the camera eastwards (0.35 degrees a pixel, then its momentum).
    turned = page.run_js("return window.__globeTurn")
    assert turned > 30, f"the camera turned {turned} degrees"
    assert page.run_js("return !document.querySelector('.server-panel')"), "a drag opened a panel"


@suite.case("Install & Play on Vanilla Meadow reaches the confirm screen; installing starts the game")
def _(ctx):
    page = page_of(ctx)
    if not page.run_js("return !!document.querySelector('.server-panel')"):
        click(page, "Browse")
        wait_screen(page, "browse")
        page.run_js("[...document.querySelectorAll('.browse-row')].find(r => r.textContent.includes(arguments[0])).click()",
                    VANILLA["name"])
    label = install_from_panel(ctx, VANILLA)
    assert label, "the confirm screen's install button has no text"
    assert os.path.isfile(os.path.join(instance_dir(ctx, VANILLA["loadout"]), "client.jar"))
    entries = library_entries(ctx)
    assert [e["loadoutId"] for e in entries] == [VANILLA["loadout"]], entries
    assert entries[0]["installedHash"] == "vanilla-hash-1", entries[0]


@suite.case("Fabric Falls installs from its row with its two mods and starts through the Fabric launcher")
def _(ctx):
    page = page_of(ctx)
    click(page, "Browse")
    wait_screen(page, "browse")
    page.run_js("[...document.querySelectorAll('.browse-row')].find(r => r.textContent.includes(arguments[0])).click()",
                FABRIC["name"])

    def started_through_fabric(page, pid):
        report = game_report(page, pid)
        assert report["main"] == "net.fabricmc.loader.impl.launch.knot.KnotClient", report["main"]
        assert_arg(report["args"], "--username", PLAYER)
        assert any("fabric-loader" in entry for entry in report["classpath"]), report["classpath"]
        photograph(ctx, page, "playing-fabric")
    install_from_panel(ctx, FABRIC, while_running=started_through_fabric)
    mods = sorted(os.listdir(os.path.join(instance_dir(ctx, FABRIC["loadout"]), "mods")))
    assert mods == ["fake-lithium-fake-lithium-1.jar", "fake-sodium-fake-sodium-1.jar"], mods


@suite.case("the library shows each installed loadout with its size on disk")
def _(ctx):
    page = page_of(ctx)
    try:
        wait_screen(page, "library")
        library_sizes_shown(ctx, page)
    except WebDriverError as error:
        # Seen twice under a fully loaded machine, right after the game ended: WebKitWebDriver lost
        # the page ("page crash or hang"). Say so, and check the sizes once more on a fresh start.
        print(f"the library page was lost after the game: {error}", flush=True)
        stop(ctx)
        library_sizes_shown(ctx, start(ctx))


def library_sizes_shown(ctx, page):
    for server in (VANILLA, FABRIC):
        def shown_size():
            expected = f"Installed · {format_bytes(instance_bytes(page, server['loadout']))}"
            return (card(page, server["name"]) or {}).get("cache") == expected
        wait_until(shown_size, timeout=20, what=f"the size of {server['name']}, shown {card(page, server['name'])}")
        assert card(page, server["name"])["update"] is None
    sizes = {s["loadout"]: instance_bytes(page, s["loadout"]) for s in (VANILLA, FABRIC)}
    total = format_bytes(sum(sizes.values()))
    assert texts(page, ".page-head-stat") == [f"{total} on disk"], texts(page, ".page-head-stat")
    assert texts(page, ".grid-label")[0].endswith("2 servers"), texts(page, ".grid-label")
    photograph(ctx, page, "library-sizes")


@suite.case("after the server changes its manifest's hash, the next start shows the update chip")
def _(ctx):
    page = page_of(ctx)
    # Each manifest is fetched once per page lifetime: the change shows after a restart.
    fetched = len(ctx.world.requests(host=VANILLA["host"], path=VANILLA["manifest"]))
    stop(ctx)
    manifest = json.loads(subprocess.run(
        ["node", "--input-type=module", "-e",
         "import { PUBLIC_SERVERS, publicManifest } from './tests/fakes/services/modules/playable.mjs';"
         "console.log(JSON.stringify(publicManifest(PUBLIC_SERVERS[0])));"],
        capture_output=True, text=True, check=True, cwd=os.path.dirname(os.path.dirname(os.path.dirname(
            os.path.abspath(__file__))))).stdout)
    ctx.world.route(method="GET", host=VANILLA["host"], path=VANILLA["manifest"], json={**manifest, "hash": "vanilla-hash-2"})
    page = start(ctx)
    wait_until(lambda: (card(page, VANILLA["name"]) or {}).get("update") is not None, timeout=20,
               what=f"the update chip, shown {card(page, VANILLA['name'])}")
    assert card(page, VANILLA["name"])["update"] == ["Update", "The server's loadout changed. Play to update."]
    assert card(page, FABRIC["name"])["update"] is None
    assert len(ctx.world.requests(host=VANILLA["host"], path=VANILLA["manifest"])) == fetched + 1
    wait_until(lambda: (card(page, VANILLA["name"]) or {}).get("cacheClass", "").startswith("cache-state is-ready"),
               what="the sizes")
    photograph(ctx, page, "library-update")


def to_library(page):
    if page.run_js("return document.querySelector('[data-screen]')?.dataset.screen") != "library":
        click(page, "Servers", ".lw-sidebar button")
    wait_screen(page, "library")


def open_card(page, name):
    to_library(page)
    page.run_js("[...document.querySelectorAll('.lib-card')].find(c => c.querySelector('.lc-name-text')"
                "?.textContent === arguments[0]).click()", name)
    wait_screen(page, "server")
    page.wait_for(f"return document.querySelector('.sd-name')?.textContent === {json.dumps(name)}", timeout=10)


@suite.case("the server view of Fabric Falls: its loadout, mods and add-ons")
def _(ctx):
    page = page_of(ctx)
    open_card(page, FABRIC["name"])
    page.wait_for("return !!document.querySelector('.sd-modlist')", timeout=15)
    assert_shows(page, ".lw-content", ("Fabric", "1.20.1", "Loadout", "Fake Sodium", "Fake Lithium", "2 mods",
                                       "Your add-ons", "Bring your own client mods", "INGEST · FRA Frankfurt",
                                       "fabric.play.tarnel-fake.net"))
    size = format_bytes(instance_bytes(page, FABRIC["loadout"]))
    wait_until(lambda: any(size in t for t in texts(page, ".sd-stat")), what=f"On disk {size}, {texts(page, '.sd-stat')}")
    assert not page.run_js("return !!document.querySelector('.sd-update')"), "an update banner for an unchanged loadout"
    photograph(ctx, page, "server-fabric")
    page.run_js("document.querySelector('.sd-back').click()")
    wait_screen(page, "library")


@suite.case("the server view of Vanilla Meadow: the update banner, open folder, and uninstall removes the folder and the entry")
def _(ctx):
    page = page_of(ctx)
    open_card(page, VANILLA["name"])
    page.wait_for("return document.querySelector('.sd-update')?.textContent.includes('Update available')", timeout=15)
    assert_shows(page, ".lw-content", ("No mods — just Vanilla 1.20.1.", "Client add-ons are available on modded servers.",
                                       "Vanilla Meadow changed its loadout since you installed it."))
    photograph(ctx, page, "server-vanilla")

    before = len(opened(ctx))
    click(page, "Open folder", ".sd-manage-actions button")
    folder = instance_dir(ctx, VANILLA["loadout"])
    wait_until(lambda: len(opened(ctx)) > before, what="the opener to be asked")
    assert opened(ctx)[before:] == [folder], opened(ctx)

    click(page, "Uninstall", ".sd-manage-actions button")
    page.wait_for("return !!document.querySelector('.sd-confirm')", timeout=5)
    assert "Remove Vanilla Meadow?" in " ".join(texts(page, ".sd-confirm"))
    page.run_js("document.querySelector('.sd-confirm').scrollIntoView({ block: 'center' })")
    photograph(ctx, page, "server-uninstall")
    click(page, "Remove", ".sd-confirm button")
    wait_screen(page, "library")
    assert not os.path.exists(folder), os.listdir(folder)
    assert os.path.isdir(instance_dir(ctx, FABRIC["loadout"]))
    assert [e["loadoutId"] for e in library_entries(ctx)] == [FABRIC["loadout"]]
    wait_until(lambda: card(page, VANILLA["name"]) is None and card(page, FABRIC["name"]) is not None,
               what="the library without Vanilla Meadow")
    stop(ctx)


if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
