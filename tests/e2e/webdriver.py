"""A small WebDriver client that drives the real launcher through WebKitWebDriver.

    with Launcher(build_dir) as launcher:
        value = launcher.run_js("return document.title")
        value = launcher.run_async_js("const done = arguments[arguments.length - 1]; ...; done(x)")

The launcher runs under the display in $DISPLAY with a throwaway HOME and XDG folders, with GTK's
animations off (see `without_animations`) unless `animations=True` or the caller's environment
names its own XDG_CONFIG_HOME. Its web view's own requests beyond loopback go through a proxy of
its own (web_proxy.py), which sends the names of TARNEL_TEST_CONNECT_TO to the fakes and refuses
the rest.

Every launcher and bare window a suite or a bench starts is started here (`Launcher`,
`start_window_program`, `run_window_program`), and each has a session bus: the one its caller
names in DBUS_SESSION_BUS_ADDRESS, or else a private `SessionBus` started before it and ended
after it (never the bus of the desktop the tests run on). A window program started without one
is a `HarnessError`: GLib would start a bus itself through X11 (dbus-launch), which can leave
the window hanging at its creation for ever.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

from harness import patient
from web_proxy import WebProxy

WEBDRIVER = "/usr/bin/WebKitWebDriver"
# Starting a session starts the launcher and its web process: on a loaded machine that alone
# can take a minute. A session that did not start is tried once more with a fresh driver.
SESSION_START = 120


class WebDriverError(Exception):
    def __init__(self, error, message):
        super().__init__(f"{error}: {message}")
        self.error = error
        self.message = message


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def descendants(pid, own_session_only=False):
    """Pids of the processes below `pid`, children first; with `own_session_only`, not those that
    started a session of their own (a game, a program opened for the user) nor any below them."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(child) for child in f.read().split()]
    except OSError:
        return found
    if own_session_only:
        found = [child for child in found if session_of(child) == session_of(pid)]
    return found + [grandchild for child in found for grandchild in descendants(child, own_session_only)]


def _stat_fields(pid):
    """The fields of /proc/PID/stat after the command's name (state, parent, group, session...)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None


def state_of(pid):
    fields = _stat_fields(pid)
    return fields[0] if fields else "gone"


def session_of(pid):
    fields = _stat_fields(pid)
    return int(fields[4]) if fields else None


def alive(pid):
    """Whether `pid` still runs (a zombie has ended: its children have gone to another parent)."""
    return state_of(pid) not in ("Z", "X", "gone")


def gone(pid):
    """Whether `pid` has ended and been reaped: no process has that pid any more."""
    return not os.path.exists(f"/proc/{pid}")


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return "?"


def processes_with(*markers):
    """Pids of the live processes whose environment holds every one of `markers` ("NAME=value"
    bytes), this one left out."""
    wanted = set(markers)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                environ = set(f.read().split(b"\0"))
        except OSError:
            continue
        if wanted <= environ and alive(int(entry)):
            found.append(int(entry))
    return found


def end_processes(pids, grace=10.0):
    """Gives `pids` `grace` seconds to end on their own, then kills those still running."""
    deadline = time.monotonic() + grace
    while any(alive(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    for pid in pids:
        if alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


class HarnessError(Exception):
    """The harness was asked to do what would make a run depend on the machine it runs on."""


BUS = "DBUS_SESSION_BUS_ADDRESS"


def require_session_bus(env, what):
    """`env` when it names a session bus; a HarnessError that says why when it does not."""
    if not env.get(BUS):
        raise HarnessError(
            f"{what} would start without a session bus ({BUS} is not set): GLib would start one "
            "through X11 (dbus-launch), which can hang the window at its creation; start it through "
            "webdriver.Launcher or with a SessionBus's env")
    return env


def start_window_program(argv, env, **popen):
    """subprocess.Popen of a launcher or another WebKitGTK window, once `env` names a session bus."""
    return subprocess.Popen(argv, env=require_session_bus(env, argv[0]), **popen)


def run_window_program(argv, env, **run):
    """subprocess.run of a launcher or another WebKitGTK window, once `env` names a session bus."""
    return subprocess.run(argv, env=require_session_bus(env, argv[0]), **run)


def without_session_bus(env):
    """`env` without the bus of the desktop the tests run on."""
    return {k: v for k, v in env.items() if k != BUS}


class SessionBus:
    """A private session bus (`with SessionBus() as bus:` or `stop`). The services it starts for
    its clients (the accessibility bus GTK and WebKit ask for, a secret service) get a throwaway
    home of the bus's own, never the user's. `stop` ends the bus and what it started: those
    services (at-spi-bus-launcher, which the bus starts detached from itself, and below it the
    accessibility bus's own dbus-daemon) and whatever is still connected."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="tarnel-bus-")
        env = without_session_bus(os.environ)
        env.update({"HOME": self.folder, "XDG_RUNTIME_DIR": os.path.join(self.folder, "run"),
                    **{name: os.path.join(self.folder, sub) for name, sub in (
                        ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                        ("XDG_STATE_HOME", "state"))}})
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, text=True, env=env)
        self.address = self.process.stdout.readline().strip()
        self.env = {BUS: self.address}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _ask(self, method, *args):
        return subprocess.run(["dbus-send", f"--bus={self.address}", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", f"org.freedesktop.DBus.{method}", *args],
                              capture_output=True, text=True, timeout=patient(10)).stdout

    def connected(self):
        """Pids of the processes still connected to the bus, this one's own questions left out."""
        pids = set()
        for name in re.findall(r'string "(:[0-9.]+)"', self._ask("ListNames")):
            found = re.search(r"uint32 (\d+)", self._ask("GetConnectionUnixProcessID", f"string:{name}"))
            if found and alive(int(found.group(1))):
                pids.add(int(found.group(1)))
        return pids

    def stop(self):
        started = [pid for pid in self.connected() for pid in (pid, *descendants(pid))]
        for pid in [self.process.pid, *started]:
            try:
                os.kill(pid, signal.SIGTERM)
            except OSError:
                pass
        self.process.wait(timeout=10)
        self.process.stdout.close()
        end_processes(started)
        shutil.rmtree(self.folder, ignore_errors=True)


def without_animations(config_home):
    """GTK's animations off for a launcher whose XDG_CONFIG_HOME is `config_home`: the page then
    prefers reduced motion, so the globe and the decorative animations paint only when something
    changes. A window painted by software at every display frame costs a core or more, and the
    suites share the machine; motion itself is tested in the browser suites and by whole-system."""
    os.makedirs(os.path.join(config_home, "gtk-3.0"), exist_ok=True)
    with open(os.path.join(config_home, "gtk-3.0", "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-enable-animations=false\n")


class Launcher:
    """One launcher started through WebKitWebDriver. Unless `env` names a session bus it gets a
    private one, ended after it; `session_bus=False` starts it with none, which the harness
    refuses (its own test shows the refusal). A session gets `session_start` seconds (at least
    harness.PATIENCE) to start, and one more try."""

    def __init__(self, build_dir, args=(), env=None, timeout=60, binary=None, animations=False, session_bus=True,
                 session_start=SESSION_START):
        self.binary = binary or os.path.join(build_dir, "tarnel-launcher")
        self.animations = animations
        self.args = list(args)
        self.extra_env = env or {}
        self.timeout = timeout
        self.session_bus = session_bus
        self.session_start = session_start
        self.bus = None
        self.home = None
        self.driver = None
        self.session = None
        self.port = None
        self.web_proxy = None

    # -- set-up --------------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        """Starts the launcher; a start that fails twice ends all it started and raises, saying what
        the launcher printed and whether it was still running."""
        self.home = tempfile.mkdtemp(prefix="tarnel-e2e-")
        try:
            self.env = self._environment()
            try:
                self._start_session()
            except (RuntimeError, OSError, WebDriverError, TimeoutError) as first:
                print(f"WebDriver session did not start ({first}); trying once more\n{self._start_report()}",
                      flush=True)
                self._end_driver()
                self._start_session()
        except (RuntimeError, OSError, WebDriverError, TimeoutError) as second:
            report = self._start_report()
            self.stop()
            raise RuntimeError(f"WebDriver session did not start twice ({second})\n{report}") from second
        except BaseException:
            self.stop()
            raise

    def _environment(self):
        env = without_session_bus(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "run"),
        })
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        if not self.animations and "XDG_CONFIG_HOME" not in self.extra_env:
            without_animations(env["XDG_CONFIG_HOME"])
        env.update(self.extra_env)
        if self.session_bus and not env.get(BUS):
            self.bus = SessionBus()
            env.update(self.bus.env)
        require_session_bus(env, f"the launcher {self.binary}")
        if "TARNEL_TEST_WEB_PROXY" not in env:
            self.web_proxy = WebProxy(env.get("TARNEL_TEST_CONNECT_TO"))
            env["TARNEL_TEST_WEB_PROXY"] = self.web_proxy.url
        return env

    def _start_session(self):
        self.port = free_port()
        self.driver_log = open(os.path.join(self.home, "webdriver.log"), "ab")
        self.driver = subprocess.Popen([WEBDRIVER, f"--port={self.port}", "--host=127.0.0.1"],
                                       env=self.env, stdout=self.driver_log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + patient(self.session_start)
        while True:
            try:
                self._request("GET", "/status")
                break
            except (urllib.error.URLError, ConnectionError, OSError):
                if time.monotonic() > deadline:
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": self.binary, "args": ["--automation"] + self.args}}}}
        reply = self._request("POST", "/session", caps, timeout=self.session_start)
        self.session = reply["sessionId"]
        self.wait_for("return document.readyState === 'complete' && !!window.__TARNEL__", timeout=self.session_start)

    def _start_report(self):
        """What a failed start leaves to see: the processes below the driver and the output's end."""
        below = descendants(self.driver.pid) if self.driver else []
        running = [f"  {pid} ({state_of(pid)}) {command_of(pid)}" for pid in below if alive(pid)]
        return ("the processes below WebKitWebDriver, still running:\n" + "\n".join(running) if running
                else "no launcher was running below WebKitWebDriver") + \
            f"\nthe last lines of the driver's and the launcher's output:\n{self.output_tail()}"

    def output_tail(self, lines=40):
        """The last lines the driver and the launcher it started wrote (their output goes to one log)."""
        try:
            with open(os.path.join(self.home, "webdriver.log"), "rb") as f:
                return b"\n".join(f.read().splitlines()[-lines:]).decode("utf-8", "replace")
        except (OSError, TypeError):
            return "(no log)"

    def stop(self):
        self._end_driver()
        if self.web_proxy:
            self.web_proxy.close()
            self.web_proxy = None
        if self.bus:
            self.bus.stop()
            self.bus = None
        if self.home:
            (os.environ.get("TARNEL_E2E_KEEP") or shutil.rmtree(self.home, ignore_errors=True))
            self.home = None

    def _end_driver(self):
        if self.session:
            try:
                self._request("DELETE", f"/session/{self.session}")
            except Exception:
                pass
            self.session = None
        if self.driver:
            started = descendants(self.driver.pid, own_session_only=True)
            self.driver.terminate()
            try:
                self.driver.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
            self.driver = None
            self.driver_log.close()
            # The session's end cannot close the launcher's own window, and a launcher that the
            # ended driver leaves behind would stay on the display for the next case. A game runs
            # in a session of its own: it is not the driver's to end, but its case's.
            end_processes(started)

    # -- protocol ------------------------------------------------------------------------
    def _request(self, method, path, body=None, timeout=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            # A command without a deadline of its own (a screenshot of a window painted by software,
            # on a busy machine) may take long: only a launcher that stopped answering runs out of
            # three waits' patience.
            deadline = patient(timeout) if timeout else 3 * patient(self.timeout)
            with urllib.request.urlopen(req, timeout=deadline) as r:
                reply = json.loads(r.read() or b"{}")
        except urllib.error.HTTPError as e:
            reply = json.loads(e.read() or b"{}")
            value = reply.get("value", {})
            raise WebDriverError(value.get("error", str(e.code)), value.get("message", ""))
        return reply.get("value", reply)

    def command(self, method, path, body=None, timeout=None):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    # -- JavaScript in the page ----------------------------------------------------------
    def run_js(self, script, *args):
        """Runs `script` as a function body in the page and returns its value."""
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_js_ending(self, script, *args):
        """Runs `script`, which ends or restarts the launcher on a timer so that its answer is usually
        back first; on a loaded machine the launcher may go before it, and that is no failure."""
        try:
            self.run_js(script, *args)
        except (WebDriverError, OSError):
            pass

    def run_async_js(self, script, *args, timeout_ms=10000):
        """Runs `script` with a callback as its last argument; returns what it passes to it."""
        self.command("POST", "/timeouts", {"script": timeout_ms})
        return self.command("POST", "/execute/async", {"script": script, "args": list(args)},
                            timeout=timeout_ms / 1000 + 5)

    def invoke(self, cmd, args=None, timeout_ms=10000):
        """Calls a command through the page's bridge: {"ok": true, "value": V} or {"ok": false, "error": E}."""
        return self.run_async_js(
            "const done = arguments[2];"
            "window.__TARNEL__.invoke(arguments[0], arguments[1] === null ? undefined : arguments[1])"
            ".then(v => done({ok: true, value: v}), e => done({ok: false, error: String(e)}));",
            cmd, args, timeout_ms=timeout_ms)

    def wait_for(self, condition_js, timeout=10.0):
        deadline = time.monotonic() + patient(timeout)
        while True:
            try:
                if self.run_js(condition_js):
                    return
            except WebDriverError:
                pass
            if time.monotonic() > deadline:
                raise TimeoutError(f"condition not met: {condition_js}")
            time.sleep(0.05)

    def frames(self, count=3):
        """Waits until the page has drawn `count` more frames: what it shows has been painted. False
        when the page did not answer (a picture of a broken state is still taken)."""
        try:
            return self.run_async_js("let n = arguments[0]; const done = arguments[1];"
                                     "const next = () => (--n > 0 ? requestAnimationFrame(next) : done(true));"
                                     "requestAnimationFrame(next);", count, timeout_ms=patient(10) * 1000)
        except (WebDriverError, OSError):
            return False

    def navigate(self, url):
        self.command("POST", "/url", {"url": url})

    def reload_with(self, query=""):
        """Loads the launcher's own page again with `query` in its address ("os=mac", "os=win&firstrun")
        and waits until it has loaded and the bridge exists. The page picks its skin and start-up from
        the address, so this shows a fresh start of the page in that form, in the same window."""
        self.navigate("app://localhost/index.html" + (f"?{query}" if query else ""))
        self.wait_for("return document.readyState === 'complete' && !!window.__TARNEL__ && "
                      f"location.search === {json.dumps(f'?{query}' if query else '')}")

    def url(self):
        return self.command("GET", "/url")

    def window_rect(self):
        return self.command("GET", "/window/rect")
