#!/usr/bin/env python3
"""The processes a suite left running, ended: scripts/run-tests.sh runs this when a suite has ended.

    python3 leftovers.py SUITE RUN

A process belongs to the suite when its environment holds TARNEL_SUITE=SUITE and TARNEL_TEST_RUN=RUN
(the runner sets both for everything a suite starts, so a run beside this one on the machine is
never touched). Each one still running a grace after the suite's end is ended (TERM, then KILL)
and named on one line of the output, "PID COMMAND LINE". The last line, "leftovers: N ended", says
that the check has looked: the runner fails the suite when it is missing (the check itself failed,
say a module it needs would not load), whatever the exit status.
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import alive, command_of, processes_with  # noqa: E402

# A process that is ending by itself as its suite ends (a web process whose launcher was just
# killed, say) is not a leak: it is given this long to go before it counts as one.
GRACE = 30.0
# The start of the last line (a line naming a process starts with its pid).
CLOSING = "leftovers: "


def of_suite(suite, run):
    return processes_with(f"TARNEL_SUITE={suite}".encode(), f"TARNEL_TEST_RUN={run}".encode())


def signal_each(pids, number):
    for pid in pids:
        try:
            os.kill(pid, number)
        except OSError:
            pass


def wait_ended(pids, seconds):
    deadline = time.monotonic() + seconds
    while any(alive(pid) for pid in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    return [pid for pid in pids if alive(pid)]


def main(suite, run):
    left = wait_ended(of_suite(suite, run), GRACE)
    named = [f"{pid} {command_of(pid)}" for pid in left]
    signal_each(left, signal.SIGTERM)
    signal_each(wait_ended(left, GRACE), signal.SIGKILL)
    # A process the suite's leftovers started after the first look (a child of one of them).
    late = [pid for pid in of_suite(suite, run) if pid not in left]
    named += [f"{pid} {command_of(pid)}" for pid in late]
    signal_each(late, signal.SIGKILL)
    for line in named:
        print(line)
    print(f"{CLOSING}{len(named)} ended")


if __name__ == "__main__":
    main(*sys.argv[1:3])
