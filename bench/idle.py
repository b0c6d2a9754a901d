"""Idle benchmark: what the launcher's window costs while nobody touches it, screen by screen,
against a bare WebKitGTK window on a blank page (bare_window.cpp).

    bench/idle.sh [build dir] [seconds a pair, 6] [pairs, 5]

The launcher (a test-hook build, driven through WebKitWebDriver) runs signed in against the fake
home service and directory of the end-to-end suites, so the library and the browse view show
their globes over real servers. The bare window (same compositing mode) runs beside it for the
whole run. For the sign-in screen, then the library, browse and settings screens (and each again
under reduced motion, GTK's "gtk-enable-animations" off, which the page sees as
prefers-reduced-motion), the bench waits 3 s and then measures pairs: in each, the CPU time of the
launcher and every process below it (web and network processes) and that of the bare window and
its processes over the same seconds, counted in nanoseconds from every thread's scheduler
statistics (a resting bare window takes less than one clock tick in a few seconds; a thread that
ends within a pair is left out). A second bare window beside it shows one 8 px dot whose opacity
changes three times a second between two values below 1, as the launcher's blinks do: what WebKit
itself takes for the least animation. Prints, per
screen, the medians in % of one core and the median of the per-pair ratios with their min-max,
the dot window's median, and the load average.

The bare windows have a session bus of their own, ended with what it started (the accessibility
bus GTK asks for); the launcher's web view asks nothing beyond loopback (tests/e2e/web_proxy.py),
and the bench stops with an error if it did.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import Launcher, descendants, start_window_program  # noqa: E402
from web_proxy import take_refused  # noqa: E402
from window_helpers import Home, Keyring, SessionBus, launchers_with, wait_screen  # noqa: E402
from world import FakeWorld  # noqa: E402

SETTLE_S = 3
SCREENS = ("signin", "library", "browse", "settings")
NAV = {"library": "Servers", "browse": "Browse", "settings": "Settings"}
CLICK_NAV = "const b = [...document.querySelectorAll('.navitem')].find(e => e.textContent.trim() === arguments[0]); b?.click(); return !!b;"


def thread_times(root_pid):
    """CPU time in nanoseconds of every thread of `root_pid` and of the processes below it."""
    times = {}
    for pid in [root_pid] + descendants(root_pid):
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    times[(pid, task)] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    return times


def cpu_between(before, after):
    """Seconds of CPU between two `thread_times`: a thread that ended meanwhile is not counted."""
    return sum(ns - before.get(key, 0) for key, ns in after.items()) / 1e9


def pairs_of(launcher_pid, peer_pids, seconds, count):
    """`count` tuples (launcher %, then each peer's %) of one core, each over the same `seconds`."""
    time.sleep(SETTLE_S)
    pairs = []
    pids = (launcher_pid, *peer_pids)
    for _ in range(count):
        before, start = [thread_times(pid) for pid in pids], time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        pairs.append(tuple(100 * cpu_between(was, thread_times(pid)) / elapsed for pid, was in zip(pids, before)))
    return pairs


def start_bare(bare, mode, scratch, bus, page="blank"):
    home = tempfile.mkdtemp(dir=scratch)
    env = {k: v for k, v in os.environ.items() if not k.startswith("WEBKIT_")}
    env.update(bus.env, HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_DATA_HOME=os.path.join(home, "data"))
    proc = start_window_program([bare, mode, page], env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)  # the web process starts and paints
    return proc


def launcher_pairs(build, world, keyring, home, peer_pids, seconds, count):
    env = {**world.environment(), **keyring.env, **home.env(), "TARNEL_E2E_RUN": uuid.uuid4().hex}
    measured = {}
    page = Launcher(build, env=env)
    page.start()
    try:
        wait_screen(page, "library", timeout=60)
        pid = launchers_with(f"HOME={home.path}")[0]
        for screen in ("library", "browse", "settings"):
            assert page.run_js(CLICK_NAV, NAV[screen]), f"no navigation item for {screen}"
            wait_screen(page, screen, timeout=30)
            measured[screen] = pairs_of(pid, peer_pids, seconds, count)
        page.reload_with("firstrun")
        wait_screen(page, "signin", timeout=60)
        measured["signin"] = pairs_of(pid, peer_pids, seconds, count)
    finally:
        page.stop()
    return measured


def summary(pairs):
    launcher = statistics.median(p[0] for p in pairs)
    bare = statistics.median(p[1] for p in pairs)
    dot = statistics.median(p[2] for p in pairs)
    ratios = [p[0] / p[1] for p in pairs if p[1] > 0]
    ratio = f"{statistics.median(ratios):.1f}x ({min(ratios):.1f}-{max(ratios):.1f})" if ratios else "-"
    return f"{launcher:.2f} | {bare:.3f} | {ratio} | {dot:.2f} |"


def main():
    build, bare, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    has_gpu = os.path.isdir("/dev/dri") and any(n.startswith("renderD") for n in os.listdir("/dev/dri"))
    mode = "on" if has_gpu else "off"
    scratch = tempfile.mkdtemp(prefix="tarnel-idle-")
    world = keyring = bus = None
    peers = []
    load_start = os.getloadavg()[0]
    try:
        world = FakeWorld()
        keyring = Keyring(os.path.join(scratch, "keyring"))
        keyring.store_token()
        bus = SessionBus()
        peers = [start_bare(bare, mode, scratch, bus), start_bare(bare, mode, scratch, bus, "dot")]
        peer_pids = [peer.pid for peer in peers]
        moving = launcher_pairs(build, world, keyring, Home(scratch, animations=True), peer_pids, seconds, count)
        still = launcher_pairs(build, world, keyring, Home(scratch), peer_pids, seconds, count)
    finally:
        for peer in peers:
            peer.terminate()
            peer.wait(timeout=30)
        if bus:
            bus.stop()
        if keyring:
            keyring.stop()
        if world:
            world.close()
        shutil.rmtree(scratch, ignore_errors=True)
    refused = take_refused()
    if refused:
        sys.exit("the launcher's web view asked beyond loopback (refused): " + ", ".join(refused))
    load_end = os.getloadavg()[0]
    print(f"load average {load_start:.1f} at the start, {load_end:.1f} at the end; {count} pairs of {seconds:.0f} s a screen; "
          f"compositing {mode} (the launcher's pick here) for both")
    print("| screen | motion | launcher % of a core | bare window % | ratio, median of pairs (min-max) "
          "| bare window with one blinking dot % |")
    print("|---|---|---|---|---|---|")
    for screen in SCREENS:
        print(f"| {screen} | on | {summary(moving[screen])}")
        print(f"| {screen} | reduced | {summary(still[screen])}")


if __name__ == "__main__":
    main()
