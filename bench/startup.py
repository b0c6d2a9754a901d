"""Start-up benchmark: the launcher's window against a bare WebKitGTK window on a blank page.

    bench/startup.sh [build dir] [pairs, 5]

Each pair starts the launcher and the bare window (bare_window.cpp) one after the other, the order
alternating from pair to pair, in both compositing modes: the mode the launcher picks on this
machine, and the other one forced with WebKit's own switch. Measured per program:
  first frame  from the exec to the first time the window's centre shows the page (first_paint.cpp):
               for the launcher a pixel that is not black (its window is transparent until the page
               paints), for the bare window the blank page's white
  RSS, PSS     of the program and every process below it (web and network processes), 10 s after
               the exec, from /proc/<pid>/smaps_rollup
Prints, per mode, each program's medians and the median of the per-pair ratios with their min-max,
and the load average at the start and the end.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import SessionBus, descendants, start_window_program  # noqa: E402

SETTLE_S = 10


def tree_memory(pid):
    rss = pss = 0
    for each in [pid] + descendants(pid):
        try:
            with open(f"/proc/{each}/smaps_rollup") as f:
                for line in f:
                    name, _, rest = line.partition(":")
                    if name == "Rss":
                        rss += int(rest.split()[0])
                    elif name == "Pss":
                        pss += int(rest.split()[0])
        except OSError:
            pass
    return rss / 1024, pss / 1024


def start_once(probe, how, program, env):
    """Exec to first frame in ms, and RSS / PSS in MB at SETTLE_S after the exec, on a session bus
    of its own."""
    with SessionBus() as bus:
        started = time.monotonic()
        return probe_once(started, [probe] + how + program, {**env, **bus.env})


def probe_once(started, argv, env):
    proc = start_window_program(argv, env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline().split()
        if len(line) != 2:
            raise RuntimeError(f"{program[0]} showed no window")
        painted, pid = float(line[0]), int(line[1])
        time.sleep(max(0.0, SETTLE_S - (time.monotonic() - started)))
        rss, pss = tree_memory(pid)
    finally:
        proc.stdin.close()
        proc.wait(timeout=60)
    return painted, rss, pss


def throwaway_home(scratch):
    home = tempfile.mkdtemp(dir=scratch)
    env = {"HOME": home}
    for name, sub in (("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                      ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "run")):
        env[name] = os.path.join(home, sub)
        os.makedirs(env[name], mode=0o700)
    return env


def main():
    build, probe, bare, pairs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    launcher = os.path.join(build, "tarnel-launcher")
    has_gpu = any(name.startswith("renderD") for name in (os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []))
    picked = "on" if has_gpu else "off"
    scratch = tempfile.mkdtemp(prefix="tarnel-startup-")
    load_start = os.getloadavg()[0]
    results = {}
    for mode in (picked, "off" if picked == "on" else "on"):
        switch = {"on": {"WEBKIT_FORCE_COMPOSITING_MODE": "1"}, "off": {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}}[mode]
        forced = {} if mode == picked else switch
        runs = {"launcher": [], "bare": []}
        for i in range(pairs):
            order = ["launcher", "bare"] if i % 2 == 0 else ["bare", "launcher"]
            for who in order:
                env = {k: v for k, v in os.environ.items() if not k.startswith("WEBKIT_")}
                env.update(throwaway_home(scratch))
                if who == "launcher":
                    env.update(forced)
                    runs[who].append(start_once(probe, ["--not-black"], [launcher], env))
                else:
                    runs[who].append(start_once(probe, ["--colour", "255,255,255"], [bare, mode], env))
        results[mode] = runs
    load_end = os.getloadavg()[0]
    subprocess.run(["rm", "-rf", scratch], check=False)

    print(f"load average {load_start:.1f} at the start, {load_end:.1f} at the end; {pairs} pairs per mode; "
          f"the launcher picks compositing {picked} here")
    print("| compositing | measure | launcher median | bare window median | ratio median (min-max) |")
    print("|---|---|---|---|---|")
    for mode, runs in results.items():
        for index, name, unit in ((0, "exec to first frame", "ms"), (1, "whole RSS", "MB"), (2, "whole PSS", "MB")):
            ours = [run[index] for run in runs["launcher"]]
            theirs = [run[index] for run in runs["bare"]]
            ratios = [a / b for a, b in zip(ours, theirs)]
            label = f"{mode}{' (picked)' if mode == picked else ''}"
            print(f"| {label} | {name} | {statistics.median(ours):.0f} {unit} | {statistics.median(theirs):.0f} {unit} | "
                  f"{statistics.median(ratios):.2f}x ({min(ratios):.2f}-{max(ratios):.2f}) |")


if __name__ == "__main__":
    main()
