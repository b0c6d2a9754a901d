"""Idle benchmark: what the launcher's window costs while nobody touches it, screen by screen,
against a bare WebKitGTK window on a blank page (bare_window.cpp).

    bench/idle.sh [build dir] [seconds, 30]

The launcher (a test-hook build, driven through WebKitWebDriver) runs signed in against the fake
home service and directory of the end-to-end suites, so the library and the browse view show
their globes over real servers. For the sign-in screen, then the library, browse and settings
screens (and each again under reduced motion, GTK's "gtk-enable-animations" off, which the page
sees as prefers-reduced-motion), the bench waits 3 s and then takes the CPU time (user + system)
of the launcher and every process below it (web and network processes) over the measured
seconds; the bare window the same way, in the same compositing mode, before and after. Prints %
of one core and the ratio to the bare window, and the load average.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from app_e2e import Home, Keyring, wait_screen  # noqa: E402
from plugins_e2e import launchers_with  # noqa: E402
from views_window_e2e import store_fake_refresh_token  # noqa: E402
from webdriver import Launcher, descendants  # noqa: E402
from world import FakeWorld  # noqa: E402

SETTLE_S = 3
TICKS = os.sysconf("SC_CLK_TCK")
NAV = {"library": "Servers", "browse": "Browse", "settings": "Settings"}
CLICK_NAV = "const b = [...document.querySelectorAll('.navitem')].find(e => e.textContent.trim() === arguments[0]); b?.click(); return !!b;"


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / TICKS


def idle_share(root_pid, seconds):
    """% of one core used by `root_pid` and its descendants over `seconds`, after SETTLE_S."""
    time.sleep(SETTLE_S)
    pids = [root_pid] + descendants(root_pid)
    before, start = cpu_seconds(pids), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(pids) - before) / (time.monotonic() - start)


def bare_share(bare, mode, seconds, scratch):
    home = tempfile.mkdtemp(dir=scratch)
    env = {k: v for k, v in os.environ.items() if not k.startswith("WEBKIT_")}
    env.update(HOME=home, XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_DATA_HOME=os.path.join(home, "data"))
    proc = subprocess.Popen([bare, mode], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)  # the web process starts and paints
        return idle_share(proc.pid, seconds)
    finally:
        proc.terminate()
        proc.wait(timeout=30)


def reduced_motion_home(home):
    folder = os.path.join(home.path, "config", "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-enable-animations=false\n")


def launcher_shares(build, world, keyring, home, seconds):
    env = {**world.environment(), **keyring.env, **home.env(), "TARNEL_E2E_RUN": uuid.uuid4().hex}
    shares = {}
    page = Launcher(build, env=env)
    page.start()
    try:
        wait_screen(page, "library", timeout=60)
        pid = launchers_with(f"HOME={home.path}")[0]
        for screen in ("library", "browse", "settings"):
            assert page.run_js(CLICK_NAV, NAV[screen]), f"no navigation item for {screen}"
            wait_screen(page, screen, timeout=30)
            shares[screen] = idle_share(pid, seconds)
        page.reload_with("firstrun")
        wait_screen(page, "signin", timeout=60)
        shares["signin"] = idle_share(pid, seconds)
    finally:
        page.stop()
    return shares


def main():
    build, bare, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    has_gpu = os.path.isdir("/dev/dri") and any(n.startswith("renderD") for n in os.listdir("/dev/dri"))
    mode = "on" if has_gpu else "off"
    scratch = tempfile.mkdtemp(prefix="tarnel-idle-")
    world = keyring = None
    load_start = os.getloadavg()[0]
    try:
        world = FakeWorld()
        keyring = Keyring(os.path.join(scratch, "keyring"))
        store_fake_refresh_token(keyring)
        peer = [bare_share(bare, mode, seconds, scratch)]
        home = Home(scratch)
        moving = launcher_shares(build, world, keyring, home, seconds)
        peer.append(bare_share(bare, mode, seconds, scratch))
        reduced_motion_home(home)
        still = launcher_shares(build, world, keyring, home, seconds)
    finally:
        if keyring:
            keyring.stop()
        if world:
            world.close()
        shutil.rmtree(scratch, ignore_errors=True)
    load_end = os.getloadavg()[0]
    base = sum(peer) / len(peer)
    print(f"load average {load_start:.1f} at the start, {load_end:.1f} at the end; {seconds:.0f} s a screen; "
          f"compositing {mode} (the launcher's pick here) for both")
    print(f"bare window on a blank page: {peer[0]:.1f} % and {peer[1]:.1f} % of a core (before, after)")
    print("| screen | launcher % of a core | ratio to the bare window | under reduced motion | ratio |")
    print("|---|---|---|---|---|")
    for screen in ("signin", "library", "browse", "settings"):
        print(f"| {screen} | {moving[screen]:.1f} | {moving[screen] / base:.1f}x | {still[screen]:.1f} | {still[screen] / base:.1f}x |")


if __name__ == "__main__":
    main()
