"""What the window suites share: a private session bus, the private keyring, a user's folders, the
page's screens and buttons, the launcher's processes and windows, the fake game's start, and the
one photo helper.

    from window_helpers import SessionBus, Keyring, Home, wait_screen, click, our_launchers, wait_game_runs, photo
"""

import json
import os
import subprocess
import tempfile

from harness import patient, screenshot, wait_until
from webdriver import SessionBus, alive, gone, without_animations

DATA_DIR_NAME = "io.tarnel-mc.TarnelLauncher"
FAKE_REFRESH_TOKEN = "fake-refresh-token"

CLICK_JS = """
const [text, selector] = arguments;
const button = [...document.querySelectorAll(selector || 'button')]
  .find(b => b.textContent.trim() === text || b.getAttribute('aria-label') === text);
if (!button) return false;
button.click();
return true;
"""


class Keyring:
    """A private session bus with gnome-keyring's secrets component and an unlocked keyring."""

    def __init__(self, folder):
        os.makedirs(os.path.join(folder, "home", "data"))
        runtime = os.path.join(folder, "run")
        os.makedirs(runtime, mode=0o700)
        self.bus = SessionBus()
        self.address = self.bus.address
        env = {**os.environ, "HOME": os.path.join(folder, "home"), "XDG_DATA_HOME": os.path.join(folder, "home", "data"),
               "XDG_RUNTIME_DIR": runtime, "DBUS_SESSION_BUS_ADDRESS": self.address}
        self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                        stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        env=env)
        self.keyring.stdin.write(b"\n")
        self.keyring.stdin.close()
        self.env = {"DBUS_SESSION_BUS_ADDRESS": self.address}
        # The daemon answers on the bus before it has made the unlocked login keyring from the
        # password; a secret stored before then makes it prompt for a keyring, which hangs.
        wait_until(lambda: self._owned() and self._default_keyring(), timeout=15, what="gnome-keyring")

    def _send(self, destination, path, method, *args):
        return subprocess.run(["dbus-send", "--session", "--print-reply", f"--dest={destination}", path, method, *args],
                              env={**os.environ, **self.env}, capture_output=True, text=True, timeout=patient(10)).stdout

    def _owned(self):
        return "boolean true" in self._send("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets")

    def _default_keyring(self):
        reply = self._send("org.freedesktop.secrets", "/org/freedesktop/secrets",
                           "org.freedesktop.Secret.Service.ReadAlias", "string:default")
        return "/org/freedesktop/secrets/collection/" in reply

    def _tool(self, *args, secret=None):
        return subprocess.run(["secret-tool", *args, "service", DATA_DIR_NAME, "account", "microsoft-refresh-token"],
                              input=secret, env={**os.environ, **self.env}, capture_output=True, text=True, timeout=patient(20))

    def store_token(self):
        """Stores the refresh token the fake Microsoft issues (tests/fakes/services/modules/microsoft.mjs;
        it rejects any other), as a sign-in would. A busy machine may keep the first store waiting."""
        for attempt in range(3):
            try:
                assert self._tool("store", "--label=e2e", secret=FAKE_REFRESH_TOKEN).returncode == 0
                return
            except subprocess.TimeoutExpired:
                if attempt == 2:
                    raise

    def has_token(self):
        return self._tool("lookup").stdout != ""

    def forget_token(self):
        self._tool("clear")
        assert not self.has_token()

    def stop(self):
        self.keyring.terminate()
        self.keyring.wait(timeout=10)
        self.bus.stop()


class Home:
    """One user's folders kept across launcher runs; GTK's animations off unless `animations`."""

    def __init__(self, work, animations=False):
        self.path = tempfile.mkdtemp(prefix="home-", dir=work)
        self.data_dir = os.path.join(self.path, "data", DATA_DIR_NAME)
        if not animations:
            without_animations(os.path.join(self.path, "config"))

    def env(self):
        return {"HOME": self.path, "XDG_DATA_HOME": os.path.join(self.path, "data"),
                "XDG_STATE_HOME": os.path.join(self.path, "state"), "XDG_CONFIG_HOME": os.path.join(self.path, "config")}

    def settings(self):
        try:
            with open(os.path.join(self.data_dir, "settings.json")) as f:
                return json.load(f)
        except (OSError, ValueError):
            return None


def screen_of(page):
    return page.run_js("const r = document.querySelector('[data-screen]'); return r && r.dataset.screen;")


def wait_screen(page, screen, timeout=15):
    page.wait_for(f"return document.querySelector('[data-screen]')?.dataset.screen === {json.dumps(screen)}",
                  timeout=timeout)


def click(page, text, selector=None):
    assert page.run_js(CLICK_JS, text, selector), f"no button {text!r}"


# -- the launcher's processes and windows ----------------------------------------------------

def launchers_with(variable):
    """Pids of live launcher processes whose environment holds `variable` ("NAME=value"). A child
    the launcher has forked and not yet turned into another program (a web process on its way)
    still runs the launcher's executable: a process whose parent is one of them is not counted."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            exe = os.path.basename(os.readlink(f"/proc/{entry}/exe"))
            with open(f"/proc/{entry}/stat") as f:
                state, parent = f.read().rsplit(")", 1)[1].split()[:2]
        except OSError:
            continue
        if variable.encode() in environ and exe.startswith("tarnel-launcher") and state != "Z":
            parents[int(entry)] = int(parent)
    return [pid for pid, parent in parents.items() if parent not in parents]


def wait_gone(pids, timeout=10, what="the processes to end"):
    """Waits until every one of `pids` has ended and been reaped. Its environment goes before that
    (`launchers_with` no longer sees it), and until it is a zombie its children are still its
    own: a stop of its parent meanwhile would take them along."""
    wait_until(lambda: all(gone(pid) for pid in pids), timeout=timeout, what=what)


def launchers_with_home(home):
    return launchers_with(f"HOME={home}")


def our_launchers(token):
    """Pids of launcher processes started by this run (found by the marker in their environment)."""
    return launchers_with(f"TARNEL_E2E_RUN={token}")


def holds_instance_lock(pid, env):
    """Whether the launcher `pid` holds the single-instance lock in the runtime folder of `env`
    (read from /proc/locks: taking the lock to test it would race the launcher for it)."""
    lock = os.path.join(env["XDG_RUNTIME_DIR"], "io.tarnel-mc.TarnelLauncher-sim.lock")
    try:
        inode = os.stat(lock).st_ino
        with open("/proc/locks") as f:
            rows = [line.split() for line in f]
    except OSError:
        return False
    return any(row[1] == "FLOCK" and row[4] == str(pid) and row[5].rsplit(":", 1)[-1] == str(inode)
               for row in rows if len(row) > 5)


# -- the fake game ----------------------------------------------------------------------------

GAME_REPORT = "fake-game-report "


def game_log(folder):
    """What the launcher has written of the output of the game playing in `folder` (its
    logs/tarnel-launcher.log), "" before it has any."""
    try:
        with open(os.path.join(folder, "logs", "tarnel-launcher.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def wait_game_runs(pid, timeout=60):
    """Waits until the fake game `pid` runs for real, and returns its report: the first line it
    prints, once its main class runs (tests/fakes/launch/java/FakeGame.java), read from the log
    the launcher writes in the game's folder (its working folder). Until then the JVM may not yet
    have opened its jars: a case that touches the game's folder, closes or kills its launcher, or
    counts the game as kept would race the game's own start. The launcher writes that log while
    it runs: wait before its launcher closes. A game that never gets there fails the wait with what
    its log holds (a JVM that could not load the main class says so)."""
    folders = []  # the game's folder, once seen

    def game_folder():
        # The JVM steps into its hsperfdata folder for a moment while it makes or removes its
        # performance file there, so the working folder is looked at again until it is the game's.
        if not folders:
            try:
                cwd = os.readlink(f"/proc/{pid}/cwd")
            except OSError:
                raise AssertionError(f"the game {pid} ended before it ran") from None
            if not os.path.basename(cwd).startswith("hsperfdata_"):
                folders.append(cwd)
        return folders[0] if folders else None

    def report():
        folder = game_folder()
        if folder is None:
            return None
        # Only whole lines: the launcher may be writing the next one. The log may still hold an
        # earlier game's lines until the launcher empties it for this one: the pid tells them apart.
        for line in game_log(folder).split("\n")[:-1]:
            if line.startswith(GAME_REPORT):
                try:
                    found = json.loads(line[len(GAME_REPORT):])
                except ValueError:
                    continue
                if found.get("pid") == pid:
                    return found
        return None
    try:
        return wait_until(report, timeout=timeout, step=0.1, what=f"the fake game {pid} to print its report")
    except TimeoutError:
        state = "still running" if alive(pid) else "ended"
        folder = folders[0] if folders else None
        if folder is None:
            raise AssertionError(f"the fake game {pid} ({state}) never worked in a folder of its own") from None
        raise AssertionError(f"the fake game {pid} ({state}) printed no report; its log "
                             f"{folder}/logs/tarnel-launcher.log holds:\n{game_log(folder)[-4000:]}") from None


def tarnel_windows():
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=patient(10)).stdout
    return [line for line in tree.splitlines() if '"Tarnel":' in line]


def launcher_window(page):
    pids = launchers_with(f"HOME={page.env['HOME']}")
    assert len(pids) == 1, pids
    return visible_windows_of(pids[0])[-1]


def visible_windows_of(pid):
    """The visible windows of process `pid`, once it shows one."""
    return wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                             capture_output=True, text=True, timeout=patient(10)).stdout.split(),
                      what=f"a visible window of {pid}")


def geometry(window):
    """(x, y, width, height, map state) of a window, from xwininfo."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=patient(10)).stdout
    fields = {k.strip(): v.strip() for k, v in (line.split(":", 1) for line in info.splitlines() if ":" in line)}
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
            int(fields["Width"]), int(fields["Height"]), fields["Map State"])


def element_centre(page, selector):
    """The centre of an element in screen pixels (the window's position plus the page's box)."""
    box = page.run_js("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                      "return [r.left + r.width / 2, r.top + r.height / 2];", selector)
    x, y, _, _, _ = geometry(launcher_window(page))
    return int(x + box[0]), int(y + box[1])


def window_box(page):
    """The launcher window's part of the screen, (x, y, width, height)."""
    x, y, width, height, _ = geometry(launcher_window(page))
    return max(x, 0), max(y, 0), width + min(x, 0), height + min(y, 0)


def photograph_window(page, path):
    """A picture of the whole launcher window (not the screen around it) once the page has painted."""
    assert photo(os.path.dirname(path), os.path.splitext(os.path.basename(path))[0], page, window_box(page)), path


def photo(folder, name, page=None, box=None):
    """A picture `name`.png in `folder` (made if missing): the screen, or `box` of it; with `page`,
    once the page has painted what it shows."""
    os.makedirs(folder, exist_ok=True)
    if page is not None:
        page.frames()
    return screenshot(os.path.join(folder, f"{name}.png"), box)
