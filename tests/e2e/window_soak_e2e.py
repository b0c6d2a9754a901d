"""The window through a long session, in the real window of a test-hook build: 20,000 answers of
1 KiB and 600 of 64 KiB (once driven by WebDriver, once by the page alone with no automation
attached), 20 starts and stops of the fake game (vanilla and Fabric), a game flooding its output
for 10 s, calls holding half an emoji or too deep to read, and a secret service that never
answers."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_helpers import CLICK_JS, Home, Keyring, click, photo, wait_screen  # noqa: E402
from harness import Suite, wait_until  # noqa: E402
from launch_window_e2e import (back_to_library, end_processes, game_java_pids, keyring_stores,  # noqa: E402
                               instance_dir, library_entries, open_server_from_browse, set_jvm_args, stop_game,
                               teardown, wait_state)
from webdriver import Launcher, alive, descendants, start_window_program  # noqa: E402
from world import FakeWorld  # noqa: E402

suite = Suite("window-soak")
HERE = os.path.dirname(os.path.abspath(__file__))
SOAK_JS = open(os.path.join(HERE, "soak", "answer_soak.js")).read()
STALLED_SERVICE = os.path.join(HERE, "soak", "stalled_secret_service.py")
ROUNDS = [[1000, 20000], [65536, 600]]
MIB = 1 << 20


def launcher_pid(page):
    """The launcher process the WebDriver session started."""
    for pid in descendants(page.driver.pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == "tarnel-launcher":
                    return pid
        except OSError:
            pass
    raise AssertionError("no launcher process under the WebDriver")


def rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError(f"no VmRSS for {pid}")


def assert_answering(page, pid):
    assert alive(pid), "the launcher is gone"
    assert page.invoke("launcher_platform") == {"ok": True, "value": "linux"}


def play(page, name):
    """Starts the server's game: from the library once installed, else through Browse."""
    if not page.run_js(CLICK_JS, f"Play {name}", None):
        open_server_from_browse(page, name)
        click(page, "Install & Play")


def flood_done_line(page):
    """The flood's last line, from the back end's tail of this session's games."""
    for launch_id in range(64):
        lines = page.invoke("launch_log_tail", {"id": launch_id}).get("value") or []
        found = next((line for line in lines if line.startswith("fake-game flood done ")), None)
        if found:
            return found
    raise AssertionError("no game's tail holds the flood's last line")


def assert_soaked(results):
    assert [(r["size"], r["count"]) for r in results] == [tuple(r) for r in ROUNDS], results
    assert all(r["bad"] == 0 for r in results), results


# -- set-up -------------------------------------------------------------------------------------

def setup(ctx):
    ctx.work = tempfile.mkdtemp(prefix="tarnel-window-soak-")
    ctx.page = None
    ctx.world = FakeWorld()
    ctx.keyring = Keyring(os.path.join(ctx.work, "keyring"))
    wait_until(lambda: keyring_stores(ctx.keyring), timeout=20, step=0.5, what="the login keyring")
    ctx.keyring.store_token()
    ctx.home = Home(ctx.work)
    # One window for the whole suite but the cases that need a launcher of their own.
    env = {**ctx.world.environment(), **ctx.keyring.env, **ctx.home.env()}
    ctx.page = Launcher(ctx.build_dir, env=env, timeout=30)
    ctx.page.start()
    ctx.pid = launcher_pid(ctx.page)
    wait_screen(ctx.page, "library", timeout=60)


# -- cases --------------------------------------------------------------------------------------

@suite.case("20,000 answers of 1 KiB and 600 of 64 KiB in one window, batched in the page through WebDriver")
def _(ctx):
    results = ctx.page.run_async_js(
        SOAK_JS + "const done = arguments[1];"
        "answerSoak((cmd, args) => window.__TARNEL__.invoke(cmd, args), arguments[0]).then(done, e => done(String(e)));",
        ROUNDS, timeout_ms=900000)
    assert_soaked(results)
    assert_answering(ctx.page, ctx.pid)


@suite.case("calls with half an emoji or too deep to read are answered; the library keeps half an emoji as U+FFFD")
def _(ctx):
    page = ctx.page
    before = page.invoke("library_read")
    assert before["ok"], before
    entries = before["value"] or []
    # The bridge's JSON.stringify writes the lone surrogate as the escape "\ud83c".
    answers = page.run_async_js(
        "const [entries, done] = arguments; const t = window.__TARNEL__;"
        "const settle = p => p.then(v => ({ok: true, value: v}), e => ({ok: false, error: String(e)}));"
        "let deep = []; for (let i = 0; i < 200; i++) deep = [deep];"
        "Promise.all([settle(t.invoke('library_write', {library: [...entries, {name: 'Caf\\ud83c'}]})),"
        "             settle(t.invoke('launcher_platform', {deep}))]).then(done);",
        entries, timeout_ms=30000)
    assert answers[0] == {"ok": True, "value": None}, answers
    assert answers[1]["ok"] is False and answers[1]["error"].startswith("invalid call: recursion limit exceeded"), answers
    stored = page.invoke("library_read")["value"]
    assert stored[-1] == {"name": "Caf\ufffd"}, stored[-1]
    assert page.invoke("library_write", {"library": entries})["ok"]


@suite.case("20 starts and stops of the fake game, vanilla and Fabric, in one window")
def _(ctx):
    page = ctx.page
    servers = ["Vanilla Meadow", "Fabric Falls"]
    for start in range(20):
        name = servers[start % 2]
        play(page, name)
        wait_state(page, f"start {start + 1}: {name} running", chip="Running", title=name, timeout=180)
        stop_game(ctx, page, name)
        back_to_library(page)
    assert_answering(page, ctx.pid)


LOG_STATE_JS = """
const lines = [...document.querySelectorAll('.log-line')].map(l => l.textContent);
return {flooded: lines.some(l => l.startsWith('fake-game flood done ')),
        dropped: document.querySelector('.log-dropped')?.textContent ?? null};
"""


@suite.case("a game printing as fast as it can for 10 s: memory stays bounded and comes back, the console "
            "shows the last line and how many were dropped")
def _(ctx):
    page = ctx.page
    # Installed and started once before (by the starts and stops, or here when run alone), so that
    # what is measured is the flood alone.
    if "vanilla-pack" not in json.dumps(library_entries(ctx)):
        play(page, "Vanilla Meadow")
        wait_state(page, "the game before the flood", chip="Running", title="Vanilla Meadow", timeout=180)
        stop_game(ctx, page, "Vanilla Meadow")
        back_to_library(page)
    set_jvm_args(ctx, page, "-Dtarnel.fake.flood=10")
    try:
        rest = rss(ctx.pid)
        play(page, "Vanilla Meadow")
        wait_state(page, "the flooding game", chip="Running", title="Vanilla Meadow", timeout=180)
        click(page, "View logs")
        peak = [rss(ctx.pid)]

        timeline = []

        def flooded():
            now = rss(ctx.pid)
            timeline.append(now // MIB)
            peak[0] = max(peak[0], now)
            return page.run_js(LOG_STATE_JS)["flooded"]
        wait_until(flooded, timeout=180, step=0.1, what="the flood's last line in the console")
        shown = page.run_js(LOG_STATE_JS)
        photo(os.path.join(ctx.results_dir, "screenshots", "window-soak"), "flood-console", page)
        print(f"flood: {rest / MIB:.0f} MiB at rest, {peak[0] / MIB:.0f} MiB at most; {shown['dropped']}; {timeline}")
        assert peak[0] <= rest + 64 * MIB, f"resident {peak[0] / MIB:.0f} MiB at most, {rest / MIB:.0f} MiB at rest"
        assert shown["dropped"] and "lines dropped" in shown["dropped"], shown
        wait_until(lambda: rss(ctx.pid) <= rest + 64 * MIB, timeout=60, step=0.5,
                   what=f"memory back near {rest / MIB:.0f} MiB (now {rss(ctx.pid) / MIB:.0f} MiB)")
        stop_game(ctx, page, "Vanilla Meadow")
        # The game's log file has every line that was not shown (the launcher may still be writing
        # the last of them when the game has gone).
        done = flood_done_line(page)
        log = os.path.join(instance_dir(page, "vanilla-pack"), "logs", "tarnel-launcher.log")
        written = []

        def all_written():
            counted = subprocess.run(["grep", "-c", "-x", "y", log], capture_output=True, text=True)
            written[:] = [counted.stdout.strip() or counted.stderr.strip()]
            return written[0] == done.split()[-1]
        try:
            wait_until(all_written, timeout=60, step=0.5, what="every line in the log file")
        except TimeoutError:
            raise AssertionError(f"{log} holds {written[0]!r} lines of {done!r}") from None
    finally:
        end_processes(game_java_pids(ctx))
        if page.run_js(CLICK_JS, "Back to library", None):
            wait_screen(page, "library")
        set_jvm_args(ctx, page, "")
    assert_answering(page, ctx.pid)


@suite.case("the answers soak without WebDriver: the page's own script, then the launcher exits 0")
def _(ctx):
    home = Home(ctx.work)
    script = os.path.join(ctx.work, "soak-page.js")
    with open(script, "w") as f:
        f.write(SOAK_JS + "(async () => {"
                "  while (!window.__TARNEL__) await new Promise(r => setTimeout(r, 50));"
                "  const invoke = (cmd, args) => window.__TARNEL__.invoke(cmd, args);"
                f"  let code = 4;"
                f"  try {{ const results = await answerSoak(invoke, {json.dumps(ROUNDS)});"
                "         code = results.every(r => r.bad === 0) ? 0 : 3; } catch (e) {}"
                "  await invoke('plugin:process|exit', {code});"
                "})();")
    # A runtime folder of its own: with another launcher's single-instance socket it would hand
    # over to that one and end with 0 at once.
    runtime = os.path.join(home.path, "run")
    os.makedirs(runtime, mode=0o700)
    env = {**os.environ, **ctx.keyring.env, **home.env(), "XDG_CACHE_HOME": os.path.join(home.path, "cache"),
           "XDG_RUNTIME_DIR": runtime}
    launcher = start_window_program([os.path.join(ctx.build_dir, "tarnel-launcher"), f"--page-script={script}"], env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        _, errors = launcher.communicate(timeout=900)
    finally:
        if launcher.poll() is None:
            launcher.kill()
            launcher.wait()
    assert launcher.returncode == 0, f"exit {launcher.returncode}: {errors.decode(errors='replace')[-2000:]}"
    # The soak wrote its settings document back in this launcher's own home.
    assert home.settings() is not None, "the launcher did not run the soak in its home"


@suite.case("a secret service that never answers leaves the window responsive: the splash ends on the sign-in screen")
def _(ctx):
    folder = tempfile.mkdtemp(prefix="stalled-", dir=ctx.work)
    services = os.path.join(folder, "services")
    os.makedirs(services)
    asked = os.path.join(folder, "asked")
    with open(os.path.join(services, "org.freedesktop.secrets.service"), "w") as f:
        f.write(f"[D-BUS Service]\nName=org.freedesktop.secrets\nExec={sys.executable} {STALLED_SERVICE} {asked}\n")
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <servicedir>{services}</servicedir>
  <limit name="service_start_timeout">600000</limit>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
""")
    bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    page = None
    try:
        address = bus.stdout.readline().strip()
        env = {**ctx.world.environment(), **Home(ctx.work).env(), "DBUS_SESSION_BUS_ADDRESS": address}
        page = Launcher(ctx.build_dir, env=env, timeout=30)
        page.start()
        wait_until(lambda: os.path.exists(asked), timeout=60, step=0.2, what="the launcher asking the secret service")
        # The stored-token check waits on the service; the window answers meanwhile, and the check
        # still waits after that answer.
        splash = "return document.querySelector('[data-screen]')?.dataset.screen ?? 'splash'"
        assert page.run_js(splash) == "splash"
        assert page.invoke("launcher_platform") == {"ok": True, "value": "linux"}
        assert page.run_js(splash) == "splash"
        wait_screen(page, "signin", timeout=240)
    finally:
        if page:
            page.stop()
        bus.terminate()
        bus.wait()


if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
