"""The launch road in the real window of a test-hook build against the fake world, signed in from
the start: Browse -> confirm -> launching -> playing with the fake game's live log, Stop, a crash,
Cancel during the downloads, a second launch after a restart that downloads nothing, and Play while
the game still runs showing that game. One launcher serves the cases while each leaves it on the
library. Every screen passed is photographed under screenshots/launch-window/. (Sign-in and the
Forge loadout's road are driven by the whole-system session, Fabric by views-window.)"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_helpers  # noqa: E402
from window_helpers import (Home, Keyring, click, launchers_with_home, screen_of, wait_game_runs,  # noqa: E402
                            wait_gone, wait_screen)
from harness import Suite, wait_until  # noqa: E402
from webdriver import Launcher, alive  # noqa: E402
from world import FakeWorld  # noqa: E402

suite = Suite("launch-window")

PLAYER = "FakePlayer"
MC_VERSION = "1.20.1"
TOKEN_HOST = "login.microsoftonline.com"
TOKEN_PATH = "/consumers/oauth2/v2.0/token"
CDN_HOST = "cdn.modrinth.com"
# Hosts of the files a launch downloads (documents such as the version manifest are not counted).
FILE_HOSTS = ("piston-data.mojang.com", "libraries.minecraft.net", "resources.download.minecraft.net",
              "maven.fabricmc.net", "maven.minecraftforge.net", CDN_HOST, "api.adoptium.net", "github.com",
              "objects.githubusercontent.com")

STATE_JS = """
const text = (selector) => document.querySelector(selector)?.textContent.trim() ?? null;
return {
  screen: document.querySelector('[data-screen]')?.dataset.screen ?? null,
  eyebrow: text('.launch-eyebrow'),
  title: text('.launch-title'),
  chip: text('.session-chip'),
  status: text('.launch-line'),
  consoleOpen: !!document.querySelector('.log-console'),
};
"""

# The back end's tails of the games this launcher started that have printed anything (launch ids
# count up from 0).
TAILS_JS = """
const done = arguments[0];
Promise.all([...Array(64).keys()].map(id => window.__TARNEL__.invoke('launch_log_tail', {id}).catch(() => null)))
  .then(tails => done(tails.filter(t => t && t.length)), () => done([]));
"""

LOG_LINES_JS = "return [...document.querySelectorAll('.log-line')].map(l => l.textContent);"

CLICK_CONTAINING_JS = """
const [selector, text] = arguments;
const element = [...document.querySelectorAll(selector)].find(e => e.textContent.includes(text));
if (!element) return false;
element.click();
return true;
"""

ENABLED_BUTTON_JS = """
return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === arguments[0] && !b.disabled);
"""

TYPE_JS = """
const [label, value] = arguments;
const input = document.querySelector(`[aria-label="${label}"]`);
Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
input.dispatchEvent(new Event('input', { bubbles: true }));
input.focus(); input.blur();
return true;
"""


# -- helpers ------------------------------------------------------------------------------------

def photo(ctx, name):
    """Every picture of this suite goes through here: screenshots/launch-window/<name>.png."""
    assert window_helpers.photo(os.path.join(ctx.results_dir, "screenshots", "launch-window"), name, ctx.page), name


def state(page):
    return page.run_js(STATE_JS)


def wait_state(page, what, timeout=60, **expected):
    def matches():
        now = state(page)
        return now if all(now.get(k) == v for k, v in expected.items()) else None
    try:
        return wait_until(matches, timeout=timeout, step=0.2, what=what)
    except TimeoutError:
        raise AssertionError(f"{what}: expected {expected}, the window shows {state(page)}")


def wait_enabled(page, label, timeout=30):
    wait_until(lambda: page.run_js(ENABLED_BUTTON_JS, label), timeout=timeout, step=0.1,
               what=f"an enabled {label!r} button")


def suite_processes(ctx):
    """Pids of the processes whose command line names this suite's folder."""
    found = subprocess.run(["pgrep", "-f", ctx.work], capture_output=True, text=True).stdout.split()
    return [int(pid) for pid in found if int(pid) != os.getpid()]


def game_java_pids(ctx):
    """The fake games: java processes of this suite's folder given a player name."""
    pids = []
    for pid in suite_processes(ctx):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if os.path.basename(argv[0].decode()) == "java" and b"--username" in argv:
            pids.append(pid)
    return pids


def end_processes(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def library_entries(ctx):
    try:
        with open(os.path.join(ctx.home.data_dir, "library.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return []


def file_requests(world, since):
    return [f"{r['host']}{r['path']}" for r in world.requests()[since:] if r["host"] in FILE_HOSTS]


def open_server_from_browse(page, name):
    click(page, "Browse")
    wait_screen(page, "browse")
    wait_until(lambda: page.run_js(CLICK_CONTAINING_JS, ".browse-row", name), timeout=20, what=f"the row {name}")
    wait_enabled(page, "Install & Play")
    click(page, "Install & Play")
    wait_screen(page, "confirm")
    page.wait_for(f"return document.querySelector('.fl-title')?.textContent === {json.dumps(name)}", timeout=20)
    wait_enabled(page, "Install & Play")


def game_report(page, pid):
    """The report of the fake game with this process id, from the back end's logs of this launcher's
    games. (The console may miss it: lines written between the tail and the listener are only in the
    back end's buffer. The newest log is not enough either: a game that has printed nothing yet has
    none, and the one before it would answer.)"""
    def report():
        for tail in page.run_async_js(TAILS_JS) or []:
            for line in tail:
                if line.startswith("fake-game-report "):
                    found = json.loads(line[len("fake-game-report "):])
                    if found.get("pid") == pid:
                        return found
        return None
    return wait_until(report, timeout=30, step=0.5, what=f"the report of the fake game {pid}")


def running_game_pid(ctx):
    """The one fake game of this suite, once it runs for real (it has printed its report: its JVM
    has loaded its main class from the game's folder). A case keeps, kills or inspects a game, or
    touches its folder, only after this."""
    pids = wait_until(lambda: game_java_pids(ctx), timeout=30, what="the fake game to start")
    assert len(pids) == 1, f"one game should run: {pids}"
    wait_game_runs(pids[0])
    return pids[0]


def assert_arg(args, flag, value):
    assert flag in args and args[args.index(flag) + 1] == value, f"{flag} {value} not in {args}"


def stop_game(ctx, page, title):
    running_game_pid(ctx)
    click(page, "Stop game")
    wait_state(page, "the stopped game", eyebrow="Session ended", chip="Not running", title=title)
    wait_until(lambda: not game_java_pids(ctx), timeout=15, what="the game process to end")


def back_to_library(page):
    click(page, "Back to library")
    wait_screen(page, "library")


def instance_dir(page, loadout_id):
    answer = page.invoke("instance_dir", {"loadoutId": loadout_id})
    assert answer["ok"], answer
    return answer["value"]


def mods_of(page, loadout_id):
    folder = os.path.join(instance_dir(page, loadout_id), "mods")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def set_jvm_args(ctx, page, value):
    click(page, "Settings")
    wait_screen(page, "settings")
    assert page.run_js(TYPE_JS, "JVM arguments", value)
    wait_until(lambda: (ctx.home.settings() or {}).get("jvmArgs", "") == value, what=f"jvmArgs {value!r} saved")
    click(page, "Servers")
    wait_screen(page, "library")


def quiet(world, seconds=2.0, timeout=30):
    """Waits until the fake services have received nothing new for `seconds`."""
    last = [len(world.requests()), time.monotonic()]

    def settled():
        count = len(world.requests())
        if count != last[0]:
            last[:] = [count, time.monotonic()]
        return time.monotonic() - last[1] >= seconds
    wait_until(settled, timeout=timeout, step=0.2, what="the downloads to settle")


# -- set-up -------------------------------------------------------------------------------------

def keyring_stores(keyring):
    """Whether a secret can be stored: gnome-keyring makes its unlocked login collection a moment after
    it starts, and a store before that asks for a password prompt that no one answers."""
    return subprocess.run(["secret-tool", "store", "--label=probe", "service", "tarnel-e2e-probe", "account", "probe"],
                          input="probe", env={**os.environ, **keyring.env}, capture_output=True, text=True,
                          timeout=20).returncode == 0


def setup(ctx):
    ctx.work = tempfile.mkdtemp(prefix="tarnel-launch-window-")
    ctx.world = FakeWorld()
    ctx.keyring = Keyring(os.path.join(ctx.work, "keyring"))
    wait_until(lambda: keyring_stores(ctx.keyring), timeout=20, step=0.5, what="the login keyring")
    ctx.keyring.store_token()
    ctx.home = Home(ctx.work)
    ctx.page = None


def start_launcher(ctx, keep_games=False):
    """A fresh launcher of the suite's user, on its library (and, unless `keep_games`, no game)."""
    if ctx.page:
        ctx.page.stop()
    if not keep_games:
        # A game a failed case left running: it holds its folder until it has ended.
        left = game_java_pids(ctx)
        end_processes(left)
        wait_until(lambda: not any(alive(pid) for pid in left), timeout=15, what="a game left running to end")
    env = {**ctx.world.environment(), **ctx.keyring.env, **ctx.home.env()}
    ctx.page = Launcher(ctx.build_dir, env=env, timeout=30)
    ctx.page.start()
    wait_screen(ctx.page, "library", timeout=30)
    return ctx.page


def library_page(ctx):
    """The suite's launcher on its library with no game running: the one open when the last case
    left it so, else a fresh one (a failed case stays in its case)."""
    try:
        if ctx.page and screen_of(ctx.page) == "library" and not game_java_pids(ctx):
            return ctx.page
    except Exception as error:  # the page is gone: start another
        print(f"the launcher is no longer answering: {error}", flush=True)
    return start_launcher(ctx)


def teardown(ctx):
    if ctx.page:
        ctx.page.stop()
    # Leaving the launcher does not stop a game; end whatever this suite started.
    end_processes(suite_processes(ctx))
    ctx.world.close()
    ctx.keyring.stop()
    shutil.rmtree(ctx.work, ignore_errors=True)


# -- cases --------------------------------------------------------------------------------------

@suite.case("Vanilla Meadow from Browse: Cancel during the first downloads starts nothing after them")
def _(ctx):
    page, world = library_page(ctx), ctx.world
    photo(ctx, "library")
    open_server_from_browse(page, "Vanilla Meadow")
    photo(ctx, "confirm")
    # The client jar waits until the download bar has been seen, photographed and cancelled.
    world.hold("client", host="piston-data.mojang.com", path="/v1/objects/*")
    click(page, "Install & Play")
    wait_screen(page, "launching")
    page.wait_for("return !!document.querySelector('.lstep.is-active .lbar')", timeout=60)
    detail = page.run_js("return document.querySelector('.lstep-detail').textContent")
    assert " / " in detail and detail.endswith("%"), detail
    assert page.run_js("return document.querySelector('.launch-title').textContent") == "Vanilla Meadow"
    photo(ctx, "launching")
    since = len(world.requests())
    click(page, "Cancel")
    wait_screen(page, "library")
    world.release("client")
    quiet(world, seconds=3)
    # The run finishes its downloads, then stops at the check before Java: no runtime is fetched,
    # no game starts and the library does not record the launch.
    after = [r["host"] for r in world.requests()[since:]]
    assert not {"api.adoptium.net", "github.com", "objects.githubusercontent.com"} & set(after), after
    assert not game_java_pids(ctx), "a game started after the cancel"
    assert "vanilla-pack" not in json.dumps(library_entries(ctx)), "the cancelled run was recorded"


@suite.case("Vanilla Meadow again: launching, Java from Adoptium, the game's command line and live log, Stop")
def _(ctx):
    page, world = library_page(ctx), ctx.world
    open_server_from_browse(page, "Vanilla Meadow")
    click(page, "Install & Play")
    wait_screen(page, "launching")
    wait_state(page, "the running game", eyebrow="Now playing", chip="Running", title="Vanilla Meadow", timeout=120)
    assert world.requests(host="api.adoptium.net"), "Java was not fetched from Adoptium"
    photo(ctx, "playing")
    report = game_report(page, running_game_pid(ctx))
    assert report["main"] == "net.minecraft.client.main.Main", report["main"]
    assert_arg(report["args"], "--username", PLAYER)
    assert_arg(report["args"], "--version", MC_VERSION)
    assert "-Xmx" in " ".join(report["command"]), report["command"]
    # The ticks arrive while the screen is open: the console is live.
    click(page, "View logs")
    wait_until(lambda: "fake-game tick 2" in page.run_js(LOG_LINES_JS), timeout=20, what="a live tick line")
    assert page.run_js("return document.querySelector('.log-title').textContent") == "Game log · live"
    photo(ctx, "playing-log")
    stop_game(ctx, page, "Vanilla Meadow")
    photo(ctx, "stopped")
    back_to_library(page)


@suite.case("a second launch of the installed instance, after a restart, downloads nothing")
def _(ctx):
    page, world = start_launcher(ctx), ctx.world
    since = len(world.requests())
    click(page, "Play Vanilla Meadow")
    wait_state(page, "the running game", chip="Running", timeout=60)
    assert game_report(page, running_game_pid(ctx))["main"] == "net.minecraft.client.main.Main"
    assert file_requests(world, since) == [], file_requests(world, since)
    stop_game(ctx, page, "Vanilla Meadow")
    back_to_library(page)


@suite.case("natives a killed run left half unpacked beside their whole jar: Play fetches that jar again and unpacks it whole")
def _(ctx):
    page, world = library_page(ctx), ctx.world
    directory = instance_dir(page, "vanilla-pack")
    jars = sorted(os.path.join(root, name) for root, _, names in os.walk(os.path.join(directory, "libraries"))
                  for name in names if "-natives-" in name and name.endswith(".jar"))
    assert jars, "the installed instance holds no natives jar"
    # What an older launcher killed during the unpacking left: the jar whole and unmarked, its
    # natives partly there, the last one cut short.
    jar = jars[0]
    os.remove(os.path.join(os.path.dirname(jar), "." + os.path.basename(jar) + ".unpacked"))
    with zipfile.ZipFile(jar) as archive:
        unpacked = {name: archive.read(name) for name in archive.namelist()
                    if not name.endswith("/") and not name.startswith("META-INF/")}
    assert unpacked, jar
    names = sorted(unpacked)
    for name in names[1:]:
        os.remove(os.path.join(directory, "natives", name))
    with open(os.path.join(directory, "natives", names[0]), "r+b") as cut:
        cut.truncate(len(unpacked[names[0]]) // 2)
    since = len(world.requests())
    click(page, "Play Vanilla Meadow")
    wait_state(page, "the running game", chip="Running", timeout=60)
    relative = os.path.relpath(jar, os.path.join(directory, "libraries"))
    assert file_requests(world, since) == [f"libraries.minecraft.net/{relative}"], file_requests(world, since)
    for name, data in unpacked.items():
        with open(os.path.join(directory, "natives", name), "rb") as unpacked_file:
            assert unpacked_file.read() == data, f"natives/{name} is not whole after Play"
    stop_game(ctx, page, "Vanilla Meadow")
    back_to_library(page)


@suite.case("a library.json cut short survives a launch: the library shows no servers, the launch records "
            "its entry, and the damaged file is kept aside byte for byte")
def _(ctx):
    if ctx.page:
        ctx.page.stop()
        ctx.page = None
    library_file = os.path.join(ctx.home.data_dir, "library.json")
    whole = json.dumps([{"loadoutId": f"server-{n}", "tarnelOrigin": "https://mc.example.org", "name": f"Server {n}",
                         "lastPlayedAt": n} for n in range(3)], indent=2)
    damaged = whole[:-40].encode()
    os.makedirs(ctx.home.data_dir, exist_ok=True)
    with open(library_file, "wb") as f:
        f.write(damaged)
    page = start_launcher(ctx)
    page.wait_for("return document.body.textContent.includes('No servers yet')", timeout=20)
    open_server_from_browse(page, "Vanilla Meadow")
    click(page, "Install & Play")
    wait_state(page, "the running game", chip="Running", title="Vanilla Meadow", timeout=120)
    stop_game(ctx, page, "Vanilla Meadow")
    back_to_library(page)
    assert [e["loadoutId"] for e in library_entries(ctx)] == ["vanilla-pack"], library_entries(ctx)
    kept = [n for n in os.listdir(ctx.home.data_dir) if n.startswith("library.json.unreadable-")]
    assert len(kept) == 1, kept
    with open(os.path.join(ctx.home.data_dir, kept[0]), "rb") as f:
        assert f.read() == damaged, kept[0]


@suite.case("Play while the game runs, after Escape or Back to library, shows that game and starts no other")
def _(ctx):
    page = library_page(ctx)
    click(page, "Play Vanilla Meadow")
    wait_state(page, "the running game", chip="Running", title="Vanilla Meadow", timeout=60)
    game = [running_game_pid(ctx)]
    for leave in ("Escape", "Back to library"):
        if leave == "Escape":
            page.run_js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))")
            wait_screen(page, "library")
        else:
            back_to_library(page)
        assert game_java_pids(ctx) == game, f"the game after {leave}: {game_java_pids(ctx)}"
        click(page, "Play Vanilla Meadow")
        # The first screen after Play is the running game's, not a new launch's.
        shown = wait_until(lambda: state(page) if state(page)["eyebrow"] else None, timeout=30, step=0.1,
                           what="the screen after Play")
        assert shown["eyebrow"] == "Now playing" and shown["chip"] == "Running", (leave, shown)
        assert game_java_pids(ctx) == game, f"a second game after Play: {game_java_pids(ctx)}"
    stop_game(ctx, page, "Vanilla Meadow")
    back_to_library(page)


@suite.case("a game left running by a closed window: the next start refuses a second game there, Uninstall and Reinstall")
def _(ctx):
    page = library_page(ctx)
    click(page, "Play Vanilla Meadow")
    wait_state(page, "the running game", chip="Running", title="Vanilla Meadow", timeout=60)
    game = running_game_pid(ctx)
    folder = instance_dir(page, "vanilla-pack")
    # The window's own Close, clicked after the script has answered: the launcher ends, the game not.
    closed = launchers_with_home(ctx.home.path)
    assert len(closed) == 1, closed
    page.run_js_ending("setTimeout(() => document.querySelector('[aria-label=Close]').click(), 100); return null;")
    wait_gone(closed, timeout=30, what="Close to end the launcher")
    assert game_java_pids(ctx) == [game], game_java_pids(ctx)
    page = start_launcher(ctx, keep_games=True)
    try:
        click(page, "Play Vanilla Meadow")
        shown = wait_state(page, "the refused launch", eyebrow="Launch failed", timeout=60)
        assert page.run_js("return document.querySelector('.launch-message').textContent") == \
            f"a game is already running in {folder}", shown
        assert game_java_pids(ctx) == [game], f"a second game started: {game_java_pids(ctx)}"
        photo(ctx, "second-game-refused")
        back_to_library(page)

        in_use = f"{folder} is in use by a running game"
        page.run_js("[...document.querySelectorAll('.lib-card')].find(c => c.querySelector('.lc-name-text')"
                    "?.textContent === 'Vanilla Meadow').click()")
        wait_screen(page, "server")
        page.run_js("window.confirm = () => true")
        click(page, "Reinstall", ".sd-manage-actions button")
        page.wait_for(f"return document.querySelector('.sd-error')?.textContent.trim() === {json.dumps(in_use)}",
                      timeout=20)
        click(page, "Uninstall", ".sd-manage-actions button")
        page.wait_for("return !!document.querySelector('.sd-confirm')", timeout=5)
        click(page, "Remove", ".sd-confirm button")
        page.wait_for("return !document.querySelector('.sd-confirm') && document.querySelector('.sd-error')"
                      f"?.textContent.trim() === {json.dumps(in_use)}", timeout=20)
        assert screen_of(page) == "server"
        page.run_js("document.querySelector('.sd-manage').scrollIntoView({ block: 'center' })")
        photo(ctx, "uninstall-refused")
        assert os.path.isfile(os.path.join(folder, "client.jar")), os.listdir(folder)
        assert "vanilla-pack" in json.dumps(library_entries(ctx)), "the refused uninstall removed the entry"
        assert game_java_pids(ctx) == [game]
    finally:
        end_processes([game])
    wait_until(lambda: not game_java_pids(ctx), timeout=15, what="the game process to end")
    # With the game gone the folder is free: Play starts a game there again.
    click(page, "Servers", ".lw-sidebar button")
    wait_screen(page, "library")
    click(page, "Play Vanilla Meadow")
    wait_state(page, "the running game", chip="Running", title="Vanilla Meadow", timeout=60)
    stop_game(ctx, page, "Vanilla Meadow")
    back_to_library(page)


def folder_bytes(folder):
    """Every file under `folder` with its bytes, by its path relative to `folder`."""
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


@suite.case("a restarted launcher's Play beside a game of an earlier launcher: the refusal at once, the "
            "game's mods folder byte for byte as before, nothing downloaded")
def _(ctx):
    page, world = library_page(ctx), ctx.world
    click(page, "Play Vanilla Meadow")
    wait_state(page, "the running game", chip="Running", title="Vanilla Meadow", timeout=60)
    game = running_game_pid(ctx)
    folder = instance_dir(page, "vanilla-pack")
    # What the game has in its folder that the pack does not name (a mod the pack dropped), and a
    # file the plan would fetch again: a Play that went ahead would remove the one and write the other.
    mods = os.path.join(folder, "mods")
    os.makedirs(mods, exist_ok=True)
    with open(os.path.join(mods, "fake-lithium-1.jar"), "wb") as f:
        f.write(b"PK\x05\x06" + bytes(18))
    before = folder_bytes(mods)
    # The game has loaded its main class from this jar (running_game_pid): the game goes on without it.
    os.remove(os.path.join(folder, "client.jar"))
    closed = launchers_with_home(ctx.home.path)
    assert len(closed) == 1, closed
    page.run_js_ending("setTimeout(() => document.querySelector('[aria-label=Close]').click(), 100); return null;")
    wait_gone(closed, timeout=30, what="Close to end the launcher")
    assert game_java_pids(ctx) == [game], game_java_pids(ctx)
    page = start_launcher(ctx, keep_games=True)
    try:
        since = len(world.requests())
        click(page, "Play Vanilla Meadow")
        shown = wait_state(page, "the refused launch", eyebrow="Launch failed", timeout=60)
        assert page.run_js("return document.querySelector('.launch-message').textContent") == \
            f"a game is already running in {folder}", shown
        photo(ctx, "play-refused-beside-a-running-game")
        assert folder_bytes(mods) == before, sorted(folder_bytes(mods))
        assert not os.path.exists(os.path.join(folder, "client.jar")), "a download went into the game's folder"
        assert file_requests(world, since) == [], file_requests(world, since)
        assert game_java_pids(ctx) == [game], f"a second game started: {game_java_pids(ctx)}"
        back_to_library(page)
    finally:
        end_processes([game])
    wait_until(lambda: not game_java_pids(ctx), timeout=15, what="the game process to end")
    # With the game gone, Play brings the folder back in line with the pack.
    click(page, "Play Vanilla Meadow")
    wait_state(page, "the running game", chip="Running", title="Vanilla Meadow", timeout=60)
    assert os.path.isfile(os.path.join(folder, "client.jar"))
    assert mods_of(page, "vanilla-pack") == [], mods_of(page, "vanilla-pack")
    stop_game(ctx, page, "Vanilla Meadow")
    back_to_library(page)


@suite.case("a crash: the game exits with code 1, the chip says so and the console opens")
def _(ctx):
    page = library_page(ctx)
    set_jvm_args(ctx, page, "-Dtarnel.fake.exit=1 -Dtarnel.fake.ticks=1")
    try:
        click(page, "Play Vanilla Meadow")
        shown = wait_state(page, "the crash", eyebrow="Crashed", chip="Exited · code 1", timeout=60)
        assert shown["status"].startswith("Minecraft exited unexpectedly (code 1)."), shown
        assert shown["consoleOpen"], shown
        page.wait_for("return !!document.querySelector('.log-line')", timeout=10)
        assert page.run_js(ENABLED_BUTTON_JS, "Hide logs")
        assert page.run_js(ENABLED_BUTTON_JS, "Try again")
        # The console opens at the game's last lines, and Try again stays in view under it.
        page.wait_for("const b = document.querySelector('.log-body');"
                      "return b.scrollHeight - b.scrollTop - b.clientHeight < 24", timeout=5)
        assert page.run_js("return [...document.querySelectorAll('.launch-actions button')]"
                           ".every(b => b.getBoundingClientRect().bottom <= window.innerHeight)")
        photo(ctx, "crashed")
        assert not game_java_pids(ctx)
        back_to_library(page)
    finally:
        set_jvm_args(ctx, page, "")


# A game numbering its lines as fast as it can while the page asks for its tail again and again,
# through the window's own bridge: the events that reach the page before a tail's answer end at
# the tail's last line, so the playing screen can join the two by their order alone.
TAIL_ORDER_JS = """
const [script, dir, count] = arguments;
const done = arguments[arguments.length - 1];
(async () => {
  const bridge = window.__TARNEL__;
  const events = [];
  const unlisten = await bridge.listen('launch-log', (e) => events.push(e.payload));
  const spec = { javaPath: '/bin/sh', mainClass: 'game', classpath: [], jvmArgs: ['-c', script], gameArgs: [], gameDir: dir };
  const game = await bridge.invoke('launch_spawn', { spec });
  const mismatches = [];
  let tails = 0;
  for (;;) {
    const tail = await bridge.invoke('launch_log_tail', { id: game.id });
    const seen = events.filter((e) => e.id === game.id);
    tails += 1;
    const last = seen.length ? Number(seen[seen.length - 1].line) : -1;
    const tailLast = tail.length ? Number(tail[tail.length - 1]) : -1;
    if (last !== tailLast) mismatches.push([last, tailLast]);
    if (tailLast === count - 1) break;
  }
  unlisten();
  await bridge.invoke('launch_wait', { id: game.id });
  done({ tails, mismatches });
})().catch((error) => done({ error: String(error) }));
"""


@suite.case("the log tail is answered in order with the game's events")
def _(ctx):
    page = library_page(ctx)
    count = 60000
    folder = tempfile.mkdtemp(dir=ctx.work)
    script = f"i=0; while [ $i -lt {count} ]; do echo $i; i=$((i+1)); done"
    result = page.run_async_js(TAIL_ORDER_JS, script, folder, count, timeout_ms=120000)
    assert "error" not in result, result
    assert result["mismatches"] == [], result
    print(f"{result['tails']} tails taken while the game printed", flush=True)


# What the library screen and the settings screen show (the settings as the pressed choices).
SHOWN_JS = """
return {
  servers: [...document.querySelectorAll('.lib-card .lc-name-text')].map(n => n.textContent).sort(),
  pressed: [...document.querySelectorAll('.seg button[aria-pressed=true]')].map(b => b.textContent.trim()),
};
"""


@suite.case("Remove all data refused beside a running game signs out and keeps the data: after a new sign-in and "
            "an install, library.json and settings.json hold every earlier entry and setting, as the screens do")
def _(ctx):
    def alert_text():
        try:
            return ctx.page.command("GET", "/alert/text")
        except Exception:
            return None

    def accept_alert():
        try:
            ctx.page.command("POST", "/alert/accept", {})
            return True
        except Exception:
            return False

    if ctx.page:
        ctx.page.stop()
        ctx.page = None
    # Two servers in the library: Vanilla Meadow (as the earlier cases left it, when they ran)
    # and Fabric Falls, never installed.
    vanilla = next((e for e in library_entries(ctx) if e["loadoutId"] == "vanilla-pack"), None) or {
        "loadoutId": "vanilla-pack", "tarnelOrigin": "https://vanilla.tarnel-fake.net", "name": "Vanilla Meadow",
        "summary": None, "loader": "vanilla", "mcVersion": MC_VERSION, "lastPlayedAt": 2}
    fabric = {"loadoutId": "fabric-pack", "tarnelOrigin": "https://fabric.tarnel-fake.net", "name": "Fabric Falls",
              "summary": None, "loader": "fabric", "mcVersion": MC_VERSION, "lastPlayedAt": 1}
    os.makedirs(ctx.home.data_dir, exist_ok=True)
    with open(os.path.join(ctx.home.data_dir, "library.json"), "w") as f:
        json.dump([vanilla, fabric], f)
    page = start_launcher(ctx)
    page.wait_for("return document.querySelectorAll('.lib-card').length === 2", timeout=20)
    click(page, "Settings")
    wait_screen(page, "settings")
    click(page, "Per server")
    wait_until(lambda: (ctx.home.settings() or {}).get("syncGameOptions") is False, what="syncGameOptions saved")
    settings = ctx.home.settings()
    click(page, "Servers", ".lw-sidebar button")
    wait_screen(page, "library")
    click(page, "Play Vanilla Meadow")
    wait_state(page, "the running game", chip="Running", title="Vanilla Meadow", timeout=120)
    game = running_game_pid(ctx)
    try:
        # The launch is recorded once the game has started.
        played = lambda: next((e for e in library_entries(ctx) if e["loadoutId"] == "vanilla-pack"), {})  # noqa: E731
        wait_until(lambda: played().get("lastPlayedAt", vanilla["lastPlayedAt"]) != vanilla["lastPlayedAt"],
                   what="the launch recorded")
        library, vanilla = library_entries(ctx), played()
        back_to_library(page)
        click(page, "Settings")
        wait_screen(page, "settings")
        page.wait_for("return document.querySelector('.set-dir-field').value !== '…'")
        # On a timer: the confirmation holds the script until it is answered.
        page.run_js("setTimeout(() => document.querySelector('.set-row .set-signout').click(), 0); return null;")
        wait_until(accept_alert, what="the confirmation dialog")
        report = wait_until(alert_text, what="the report of the removal")
        assert report.startswith("Some Tarnel data could not be removed: "), report
        assert accept_alert(), "the report of the removal was not answered"
        wait_screen(page, "signin", timeout=30)
        assert library_entries(ctx) == library and ctx.home.settings() == settings, "the refused removal changed data"
        assert os.path.isdir(instance_dir(page, "vanilla-pack")), "the refused removal removed the instance"
        assert game_java_pids(ctx) == [game], game_java_pids(ctx)

        click(page, "Sign in with Microsoft")
        wait_screen(page, "library", timeout=90)
        page.wait_for("return document.querySelectorAll('.lib-card').length > 0 || "
                      "document.body.textContent.includes('No servers yet')", timeout=20)
        library_shown = page.run_js(SHOWN_JS)["servers"]
        click(page, "Settings")
        wait_screen(page, "settings")
        settings_shown = page.run_js(SHOWN_JS)["pressed"]
        # A change of the settings rewrites settings.json, and the install below library.json.
        click(page, "Custom")
        wait_until(lambda: (ctx.home.settings() or {}).get("windowSize") is not None, what="the window size saved")
    finally:
        end_processes([game])
    wait_until(lambda: not game_java_pids(ctx), timeout=15, what="the game process to end")
    click(page, "Servers", ".lw-sidebar button")
    wait_screen(page, "library")
    click(page, "Play Fabric Falls")  # its first play installs it
    wait_state(page, "the running game", chip="Running", title="Fabric Falls", timeout=180)
    stop_game(ctx, page, "Fabric Falls")
    back_to_library(page)
    page.wait_for("return [...document.querySelectorAll('.lib-card .lc-name-text')]"
                  ".some(n => n.textContent === 'Fabric Falls')", timeout=20)
    after = {e["loadoutId"]: e for e in library_entries(ctx)}
    found = {
        "library on screen after the sign-in": library_shown,
        "settings on screen after the sign-in": settings_shown,
        "library.json": sorted(after),
        "vanilla-pack kept whole": after.get("vanilla-pack") == vanilla,
        "settings.json": ctx.home.settings(),
        "library on screen": page.run_js(SHOWN_JS)["servers"],
    }
    assert found == {
        "library on screen after the sign-in": ["Fabric Falls", "Vanilla Meadow"],
        "settings on screen after the sign-in": ["Bundled", "Per server", "Compatible", "Default"],
        "library.json": ["fabric-pack", "vanilla-pack"],
        "vanilla-pack kept whole": True,
        "settings.json": {**settings, "windowSize": {"width": 1280, "height": 720}},
        "library on screen": ["Fabric Falls", "Vanilla Meadow"],
    }, found
    # The settings as the other cases expect them.
    click(page, "Settings")
    wait_screen(page, "settings")
    click(page, "Shared")
    click(page, "Default")
    wait_until(lambda: ctx.home.settings() == {**settings, "syncGameOptions": True}, what="the settings restored")
    click(page, "Servers", ".lw-sidebar button")
    wait_screen(page, "library")


if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
