"""One long run of the whole system in the real window of a sanitizer build (AddressSanitizer and
UndefinedBehaviorSanitizer) against the fake outside services: the first start, sign-in through
the fake Microsoft with its device code, browse, linking the members-only server through the home
broker, installing and playing its Fabric loadout, the Forge loadout of "Forge Fields" failing on
a wrong mod digest and then installing through the Forge installer, stopping each game, a launcher
update from a feed signed with a throwaway key (a bad signature first), and "Remove all data".
Every launcher process writes its sanitizer reports into one folder, which must stay empty.

The cases are the steps of one player's session and run in order; a step that fails makes the
later ones fail at once."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Suite, start_window_manager, wait_until  # noqa: E402
from webdriver import Launcher  # noqa: E402
from world import FakeWorld  # noqa: E402
import app_e2e  # noqa: E402  (keyring, home folders, screens, clicks)
import plugins_e2e  # noqa: E402  (signed update packages)
import window_helpers  # noqa: E402  (our launcher processes, pictures)
from launch_window_e2e import instance_dir, mods_of, wait_state  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
suite = Suite("whole-system")
FEED_PATH = "/download/launcher/latest.json"
PACKAGE_URL = "https://tarnel-mc.io/files/tarnel-launcher"
MEMBERS_HOST = "members.quorl-fake.net"
TOKEN_HOST = "login.microsoftonline.com"
TOKEN_PATH = "/consumers/oauth2/v2.0/token"
CDN_HOST = "cdn.modrinth.com"
UPDATE_BUTTONS = ".set-update button"
# Installing 1.20.1 with a loader in a sanitizer build takes a while on a busy machine.
INSTALL_TIMEOUT = 240


def step(name):
    """A step of the session: skipped with an error when an earlier one failed."""
    def register(fn):
        def run(ctx):
            if ctx.broken:
                raise RuntimeError(f"not run: the step {ctx.broken!r} failed")
            try:
                fn(ctx)
            except BaseException:
                ctx.broken = name
                photo(ctx, "failed")
                try:
                    print("page text at the failure:", ctx.page and ctx.page.run_js("return document.body.innerText"))
                except Exception as e:
                    print(f"no page text at the failure: {e}")
                if ctx.page:
                    print("the launcher's last output:", ctx.page.output_tail(), sep="\n")
                raise
        return suite.case(name)(run)
    return register


def photo(ctx, name):
    """The one place this suite takes pictures (screenshots/whole-system/<name>.png): once the page
    of the session has painted what it shows. A launcher no session drives (the one restarted into
    the update) has no page to ask: it is photographed after a pause, for a picture only."""
    if ctx.page is None:
        time.sleep(1.0)
    return window_helpers.photo(os.path.join(ctx.results_dir, "screenshots", "whole-system"), name, ctx.page)


# -- sanitizer -----------------------------------------------------------------------------------

def sanitizer_environment(log_dir):
    """Any report ends the process with a non-zero status and lands in `log_dir`/report.<pid>."""
    log = os.path.join(log_dir, "report")
    suppressions = os.path.join(HERE, "whole-system-lsan.supp")
    ub_suppressions = os.path.join(HERE, "whole-system-ubsan.supp")
    return {
        # Full unwinding: the system libraries have no frame pointers, so the fast unwinder stops
        # at their first frame and a leak made through libcurl would not name our caller.
        "ASAN_OPTIONS": f"log_path={log}:halt_on_error=1:exitcode=86:detect_leaks=1:fast_unwind_on_malloc=0:"
                        "check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1",
        "UBSAN_OPTIONS": f"log_path={log}:halt_on_error=1:print_stacktrace=1:exitcode=87:"
                         f"suppressions={ub_suppressions}",
        "LSAN_OPTIONS": f"suppressions={suppressions}:print_suppressions=0",
    }


def sanitizer_reports(ctx):
    found = {}
    for name in sorted(os.listdir(ctx.sanitizer_logs)):
        with open(os.path.join(ctx.sanitizer_logs, name), errors="replace") as f:
            found[name] = f.read()
    return found


def assert_no_sanitizer_report(ctx):
    reports = sanitizer_reports(ctx)
    assert not reports, "sanitizer reports:\n" + "\n".join(f"== {n}\n{t[:6000]}" for n, t in reports.items())


# -- the launcher --------------------------------------------------------------------------------

def start_launcher(ctx):
    """A session of the installed launcher under WebDriver; its exit status goes to ctx.exit_file."""
    ctx.exit_file = os.path.join(ctx.work, f"exit-{uuid.uuid4().hex}")
    env = {**ctx.world.environment(), **ctx.keyring.env, **ctx.home.env(), **sanitizer_environment(ctx.sanitizer_logs),
           "TARNEL_E2E_RUN": ctx.run_token, "TARNEL_E2E_LAUNCHER": ctx.binary, "TARNEL_E2E_EXIT_FILE": ctx.exit_file,
           "TARNEL_TEST_UPDATE_PUBKEY": ctx.signatures("pubkey.b64")}
    ctx.page = Launcher(ctx.build_dir, env=env, binary=os.path.join(HERE, "launcher-exit-wrapper.sh"), timeout=60)
    ctx.page.start()
    return ctx.page


def exit_status(ctx, timeout=60):
    wait_until(lambda: os.path.exists(ctx.exit_file) and open(ctx.exit_file).read().strip(), timeout=timeout,
               what="the launcher to end")
    return int(open(ctx.exit_file).read())


def close_window(ctx):
    """Clicks the title bar's Close button and checks the process ended with 0."""
    # Clicked after the script has answered: closing ends the page's process.
    ctx.page.run_js_ending("setTimeout(() => document.querySelector('button[aria-label=Close]').click(), 50); return null;")
    assert exit_status(ctx) == 0, "the launcher ended with a non-zero status"
    ctx.page.stop()
    ctx.page = None


def wait_gone(pid, timeout=60):
    wait_until(lambda: not os.path.exists(f"/proc/{pid}") or _state(pid) == "Z", timeout=timeout,
               what=f"process {pid} to end")


def _state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "Z"


def click_close_button(window, offset):
    """Clicks the title bar's Close button of an X window that no WebDriver session drives."""
    x, y, _, _, _ = app_e2e.geometry(window)
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + offset[0]), str(y + offset[1]), "click", "1"],
                   check=True, timeout=10)


def close_offset(page):
    return page.run_js("const r = document.querySelector('button[aria-label=Close]').getBoundingClientRect();"
                       "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];")


# -- games ---------------------------------------------------------------------------------------

def games(ctx):
    """Pids and command lines of the java processes that work in this run's home: their working
    folder is there, or their command line names it (a JVM steps into its hsperfdata folder for
    a moment at times)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            cwd = os.readlink(f"/proc/{entry}/cwd")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
        except OSError:
            continue
        home = ctx.home.path
        in_home = cwd.startswith(home) or any(home.encode() in part for part in command)
        if in_home and any(b"java" in part for part in command[:1]) and _state(entry) != "Z":
            found[int(entry)] = [part.decode(errors="replace") for part in command if part]
    return found


def install_and_play(ctx, name):
    """From the confirm screen: Install & Play, to the launching screen."""
    page = ctx.page
    page.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === "
                  "'Install & Play' && !b.disabled)", timeout=60)
    photo(ctx, f"{name}-confirm")
    app_e2e.click(page, "Install & Play")
    app_e2e.wait_screen(page, "launching")


def play_and_stop(ctx, name, main_class):
    """Once launching: the playing screen, the game's process, Stop."""
    page = ctx.page
    page.wait_for("return [...document.querySelectorAll('button')].some(b => b.textContent.trim() === 'Stop game')",
                  timeout=INSTALL_TIMEOUT)
    running = wait_until(lambda: games(ctx), timeout=30, what=f"the {name} game's process")
    assert len(running) == 1, running
    (pid, command), = running.items()
    assert main_class in command, command
    # Stopped once it runs for real, not while its JVM is still starting.
    assert window_helpers.wait_game_runs(pid)["main"] == main_class
    page.wait_for("return document.querySelector('[data-testid=session-chip]')?.textContent === 'Running'")
    photo(ctx, f"{name}-playing")
    app_e2e.click(page, "Stop game")
    wait_gone(pid, timeout=30)
    page.wait_for("return ![...document.querySelectorAll('button')].some(b => b.textContent.trim() === 'Stop game' "
                  "|| b.textContent.trim() === 'Stopping…')", timeout=30)
    photo(ctx, f"{name}-stopped")
    app_e2e.click(page, "Back to library")
    app_e2e.wait_screen(page, "library")


def open_server(ctx, name):
    page = ctx.page
    app_e2e.click(page, "Browse")
    app_e2e.wait_screen(page, "browse")
    page.wait_for(f"return [...document.querySelectorAll('.br-name')].some(n => n.textContent === {json.dumps(name)})",
                  timeout=30)
    assert page.run_js("const n = [...document.querySelectorAll('.br-name')].find(n => n.textContent === arguments[0]);"
                       "n.closest('button').click(); return true;", name)
    page.wait_for(f"return document.querySelector('.server-panel')?.getAttribute('aria-label') === {json.dumps(name)}")
    page.wait_for("return [...document.querySelectorAll('.server-panel button')].some(b => "
                  "b.textContent.trim() === 'Install & Play' && !b.disabled)", timeout=30)
    photo(ctx, f"browse-{name.lower().replace(' ', '-')}")
    app_e2e.click(page, "Install & Play", ".server-panel button")
    app_e2e.wait_screen(page, "confirm")


# -- set-up --------------------------------------------------------------------------------------

def setup(ctx):
    ctx.broken = None
    ctx.page = None
    ctx.work = tempfile.mkdtemp(prefix="tarnel-whole-system-")
    ctx.run_token = uuid.uuid4().hex
    ctx.sanitizer_logs = os.path.join(ctx.results_dir, "sanitizer", "whole-system")
    shutil.rmtree(ctx.sanitizer_logs, ignore_errors=True)
    os.makedirs(ctx.sanitizer_logs)
    sanitized = os.environ.get("TARNEL_SANITIZE_BUILD_DIR", os.path.join(ctx.build_dir, "..", "build-asan"))
    install = os.path.join(ctx.work, "install")
    os.makedirs(install)
    ctx.binary = os.path.join(install, "tarnel-launcher")
    shutil.copy2(os.path.join(sanitized, "tarnel-launcher"), ctx.binary)
    # The update offered later is this very executable, signed with a throwaway key.
    ctx.signatures = plugins_e2e.signed_package(ctx, "signatures", ctx.binary)
    ctx.world = FakeWorld()
    ctx.keyring = app_e2e.Keyring(os.path.join(ctx.work, "keyring"))
    # Animations on, as a player has them: the other window suites run without them.
    ctx.home = app_e2e.Home(ctx.work, animations=True)
    ctx.wm = start_window_manager()


def teardown(ctx):
    if ctx.page:
        ctx.page.stop()
    left = list(games(ctx)) if hasattr(ctx, "home") else []
    for pid in left + window_helpers.our_launchers(ctx.run_token):
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    for part, end in (("wm", "terminate"), ("keyring", "stop"), ("world", "close")):
        if hasattr(ctx, part):
            getattr(getattr(ctx, part), end)()
    shutil.rmtree(ctx.work, ignore_errors=True)


# -- the session ---------------------------------------------------------------------------------

@step("first start: the splash gives way to sign-in")
def _(ctx):
    page = start_launcher(ctx)
    first = app_e2e.screen_of(page)
    assert first in ("splash", "signin"), first
    app_e2e.wait_screen(page, "signin", timeout=60)
    photo(ctx, "first-start-signin")


@step("sign in through the fake Microsoft: the library, and the token in the keyring")
def _(ctx):
    page = ctx.page
    # A few more "authorization_pending" polls keep the code on screen long enough to read it.
    ctx.world.route(method="POST", host=TOKEN_HOST, path=TOKEN_PATH, times=3, status=400,
                    json={"error": "authorization_pending", "error_description": "waiting for the user"})
    app_e2e.click(page, "Sign in with Microsoft")
    page.wait_for("return document.querySelector('.dc-code code')?.textContent === 'FAKE-CODE'", timeout=60)
    assert page.run_js("return document.querySelector('.dc-url')?.textContent") == "https://www.microsoft.com/link"
    photo(ctx, "signin-code")
    app_e2e.wait_screen(page, "library", timeout=60)
    assert ctx.keyring.has_token()
    photo(ctx, "library-signed-in")


@step("browse lists the four servers of the directory")
def _(ctx):
    page = ctx.page
    app_e2e.click(page, "Browse")
    app_e2e.wait_screen(page, "browse")
    page.wait_for("return document.querySelectorAll('.br-name').length === 4", timeout=30)
    names = page.run_js("return [...document.querySelectorAll('.br-name')].map(n => n.textContent).sort()")
    assert names == ["Fabric Falls", "Forge Fields", "Members Server", "Vanilla Meadow"], names
    photo(ctx, "browse")


@step("the members-only server links through the home broker and its Fabric loadout installs, plays and stops")
def _(ctx):
    open_server(ctx, "Members Server")
    # The manifest is refused until the link gives a session token.
    wait_until(lambda: ctx.world.requests(method="POST", host=MEMBERS_HOST, path="/auth/launcher/session"),
               timeout=60, what="the members server's session request")
    broker = ctx.world.requests(method="POST", host="tarnel-mc.io", path="/api/auth/tarnel/launcher/assert")
    assert len(broker) == 1, broker
    wait_until(lambda: any(r["headers"].get("authorization") == "Bearer fake-session-token-1"
                           for r in ctx.world.requests(host=MEMBERS_HOST, path="/i/members-pack/manifest.json")),
               timeout=30, what="the manifest asked for with the session token")
    install_and_play(ctx, "members")
    play_and_stop(ctx, "members", "net.fabricmc.loader.impl.launch.knot.KnotClient")
    assert ctx.world.requests(host="meta.fabricmc.net")


@step("Forge Fields: a wrong mod digest fails with its message and leaves no file; Try again runs the Forge "
      "installer, plays and stops")
def _(ctx):
    page, jar = ctx.page, "fake-jei-fake-jei-1.jar"
    ctx.world.route(method="GET", host=CDN_HOST, path=f"/data/fake-jei/versions/fake-jei-1/{jar}", times=1,
                    body="not the mod")
    open_server(ctx, "Forge Fields")
    install_and_play(ctx, "forge")
    wait_state(page, "the failure", eyebrow="Launch failed", title="Couldn’t start the game", timeout=INSTALL_TIMEOUT)
    message = page.run_js("return document.querySelector('.launch-message').textContent.trim()")
    assert message == f"sha1 mismatch for mods/{jar}", message
    photo(ctx, "forge-failure")
    assert mods_of(page, "forge-pack") == [], mods_of(page, "forge-pack")
    assert not games(ctx)

    app_e2e.click(page, "Try again")
    play_and_stop(ctx, "forge", "cpw.mods.bootstraplauncher.BootstrapLauncher")
    assert ctx.world.requests(host="maven.minecraftforge.net",
                              path="/net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-installer.jar")
    profiles = os.listdir(os.path.join(instance_dir(page, "forge-pack"), "versions"))
    assert any("forge" in name for name in profiles), profiles
    assert mods_of(page, "forge-pack") == [jar], mods_of(page, "forge-pack")
    entries = json.load(open(os.path.join(ctx.home.data_dir, "library.json")))
    assert sorted(e["loadoutId"] for e in entries) == ["forge-pack", "members-pack"], entries
    photo(ctx, "library-two-loadouts")


def offer_update(ctx, signature):
    ctx.world.route(host="tarnel-mc.io", path=FEED_PATH, json={
        "version": "0.82.0", "notes": "Faster.",
        "platforms": {"linux-x86_64": {"url": PACKAGE_URL, "signature": ctx.signatures(signature)}}})


def wait_update_button(page, label, timeout=30):
    page.wait_for(f"return [...document.querySelectorAll('{UPDATE_BUTTONS}')]"
                  f".some(b => b.textContent.trim() === {json.dumps(label)})", timeout=timeout)


@step("the launcher updates itself from a signed feed (a bad signature first changes nothing) and restarts "
      "into the new executable")
def _(ctx):
    page = ctx.page
    offer_update(ctx, "wrong-key.minisig")
    ctx.world.route(host="tarnel-mc.io", path="/files/tarnel-launcher", body_file=ctx.binary,
                    headers={"content-type": "application/octet-stream"})
    app_e2e.click(page, "Settings")
    app_e2e.wait_screen(page, "settings")
    page.wait_for(f"return !!document.querySelector('{UPDATE_BUTTONS}')", timeout=30)
    page.run_js(f"document.querySelector('{UPDATE_BUTTONS}').click(); return null;")
    wait_update_button(page, "Update to v0.82.0")
    app_e2e.click(page, "Update to v0.82.0")
    page.wait_for(f"return !!document.querySelector('{UPDATE_BUTTONS}[title]')", timeout=120)
    error = page.run_js(f"const b = document.querySelector('{UPDATE_BUTTONS}[title]'); return [b.textContent.trim(), b.title];")
    assert error == ["Check again", "update signature does not verify"], error
    before = window_helpers.our_launchers(ctx.run_token)
    assert len(before) == 1 and not os.readlink(f"/proc/{before[0]}/exe").endswith(" (deleted)"), before
    assert sorted(os.listdir(os.path.dirname(ctx.binary))) == ["tarnel-launcher"]
    photo(ctx, "update-refused")

    offer_update(ctx, "good.minisig")
    downloads = len(ctx.world.requests(host="tarnel-mc.io", path="/files/tarnel-launcher"))
    app_e2e.click(page, "Check again")
    wait_update_button(page, "Update to v0.82.0")
    app_e2e.click(page, "Update to v0.82.0")
    wait_update_button(page, "Restart to update", timeout=120)
    page.wait_for("return document.querySelector('.update-bar.is-ready .ub-text')?.textContent === "
                  "'Update to v0.82.0 is ready.'")
    photo(ctx, "update-ready")
    assert len(ctx.world.requests(host="tarnel-mc.io", path="/files/tarnel-launcher")) == downloads + 1
    assert os.readlink(f"/proc/{before[0]}/exe").endswith(" (deleted)"), before
    offset = close_offset(page)
    checks = len(ctx.world.requests(host="tarnel-mc.io", path=FEED_PATH))
    page.run_js_ending("setTimeout(() => [...document.querySelectorAll('.set-update button')]"
                       ".find(b => b.textContent.trim() === 'Restart to update').click(), 100); return null;")
    assert exit_status(ctx) == 0, "the old launcher ended with a non-zero status"
    ctx.page.stop()
    ctx.page = None
    after = wait_until(lambda: (lambda p: p if len(p) == 1 and p != before else None)(
        window_helpers.our_launchers(ctx.run_token)), timeout=60, what="the new executable to start")
    assert os.readlink(f"/proc/{after[0]}/exe") == ctx.binary
    window = wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(after[0])],
                                               capture_output=True, text=True, timeout=10).stdout.split(),
                        timeout=60, what="the new launcher's window")[-1]
    # Its page is up once its own automatic update check reaches the feed.
    wait_until(lambda: len(ctx.world.requests(host="tarnel-mc.io", path=FEED_PATH)) > checks, timeout=60,
               what="the new launcher's update check")
    photo(ctx, "updated-window")
    click_close_button(window, offset)
    wait_gone(after[0])
    assert_no_sanitizer_report(ctx)


@step("remove all data empties the data folder and signs out")
def _(ctx):
    page = start_launcher(ctx)
    app_e2e.wait_screen(page, "library", timeout=60)
    # The feed still offers the update: the start's own check shows it in the bar.
    page.wait_for("return document.querySelector('.update-bar .ub-text')?.textContent === "
                  "'Tarnel Launcher v0.82.0 is available.'", timeout=60)
    assert os.listdir(ctx.home.data_dir), "no data to remove"
    app_e2e.click(page, "Settings")
    app_e2e.wait_screen(page, "settings")
    page.wait_for("return document.querySelector('.set-dir-field').value !== '…'")
    page.run_js("document.querySelector('.set-row .set-signout').click()")
    wait_until(lambda: app_e2e._accept_alert(page), what="the confirmation dialog")
    app_e2e.wait_screen(page, "signin", timeout=60)
    assert not os.path.exists(ctx.home.data_dir) or os.listdir(ctx.home.data_dir) == [], os.listdir(ctx.home.data_dir)
    assert not ctx.keyring.has_token()
    photo(ctx, "removed-all-data")
    close_window(ctx)


@step("no sanitizer report from any launcher process; no launcher or game left running")
def _(ctx):
    assert_no_sanitizer_report(ctx)
    assert not window_helpers.our_launchers(ctx.run_token)
    assert not games(ctx)


if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
