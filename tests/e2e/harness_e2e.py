"""The harness itself: what it refuses to start, what it gives each launcher, and what the runner
does with a process a suite leaves running."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Suite, patient  # noqa: E402
from webdriver import BUS, HarnessError, Launcher, alive, run_window_program, start_window_program  # noqa: E402
from window_helpers import launchers_with_home  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
suite = Suite("harness")
REFUSED = f"would start without a session bus ({BUS} is not set)"


def without_bus():
    return {k: v for k, v in os.environ.items() if k != BUS}


@suite.case("a launcher started without a session bus, as the suites once started one, is refused with the reason")
def _(ctx):
    page = Launcher(ctx.build_dir, session_bus=False)
    try:
        page.start()
        page.stop()
        raise AssertionError("the harness started a launcher without a session bus")
    except HarnessError as error:
        assert f"the launcher {page.binary} {REFUSED}" in str(error), error
        assert "dbus-launch" in str(error), error
    assert (page.driver, page.bus, page.home, page.web_proxy) == (None, None, None, None), "the refusal left something"


@suite.case("a launcher or a bare window run or started without a session bus is refused before it runs")
def _(ctx):
    binary = os.path.join(ctx.build_dir, "tarnel-launcher")
    for start in (run_window_program, start_window_program):
        try:
            start([binary], without_bus(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            raise AssertionError(f"{start.__name__} started a launcher without a session bus")
        except HarnessError as error:
            assert str(error).startswith(f"{binary} {REFUSED}"), error


@suite.case("each launcher runs on a private session bus of its own, ended after it")
def _(ctx):
    first, second = Launcher(ctx.build_dir), Launcher(ctx.build_dir)
    try:
        first.start()
        second.start()
        buses = []
        for page in (first, second):
            [pid] = launchers_with_home(page.home)
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            assert f"{BUS}={page.bus.address}".encode() in environ, environ
            buses.append(page.bus)
        assert buses[0].address != buses[1].address
        assert os.environ.get(BUS) not in (buses[0].address, buses[1].address)
    finally:
        first.stop()
        second.stop()
    assert not any(alive(bus.process.pid) for bus in buses), "a launcher's bus outlived it"


@suite.case("a WebDriver start that fails says what the launcher printed and that it was still running, then ends it")
def _(ctx):
    with tempfile.TemporaryDirectory() as folder:
        # A launcher that hangs before its window opens, as one without a session bus once did.
        hanging = os.path.join(folder, "hanging-launcher")
        with open(hanging, "w") as f:
            f.write('#!/bin/sh\necho "the hanging launcher $$ waits"\nexec sleep 100000\n')
        os.chmod(hanging, 0o755)
        page = Launcher(ctx.build_dir, binary=hanging, session_start=1)
        try:
            page.start()
            page.stop()
            raise AssertionError("a launcher that never opens its window started a session")
        except RuntimeError as error:
            report = str(error)
    assert report.startswith("WebDriver session did not start twice"), report
    printed = re.findall(r"the hanging launcher (\d+) waits", report)
    assert len(printed) == 2, report
    assert re.search(rf"^  {printed[1]} \(\w\) sleep 100000$", report, re.M), report
    assert not any(alive(int(pid)) for pid in printed), "the harness left a hanging launcher running"
    assert page.home is None and page.bus is None


HELPERS = ("junit.py", "leftovers.py", "webdriver.py", "web_proxy.py", "harness.py")


def run_runner(root, suite_script, helpers=HELPERS, leftovers=None):
    """The runner of this checkout run in a checkout of its own at `root` holding only the runner,
    the test helpers named and one suite `leaving` (the shell script `suite_script`); `leftovers`
    replaces the leftover check. Returns its exit status, its output and the failure of its row
    "the suite leaves no process running" (None when that row was not written)."""
    os.makedirs(os.path.join(root, "scripts"))
    os.makedirs(os.path.join(root, "tests", "e2e"))
    shutil.copy(os.path.join(ROOT, "scripts", "run-tests.sh"), os.path.join(root, "scripts"))
    with open(os.path.join(root, "scripts", "node-env.sh"), "w") as f:
        f.write("ensure_node() { :; }\n")
    with open(os.path.join(root, "scripts", "test-suites.txt"), "w") as f:
        f.write("*  e2e  600\n")
    for helper in helpers:
        shutil.copy(os.path.join(HERE, helper), os.path.join(root, "tests", "e2e"))
    if leftovers is not None:
        with open(os.path.join(root, "tests", "e2e", "leftovers.py"), "w") as f:
            f.write(leftovers)
    with open(os.path.join(root, "tests", "e2e", "run-leaving.sh"), "w") as f:
        f.write(suite_script)
    env = {k: v for k, v in os.environ.items() if k not in ("TARNEL_TEST_ONLY", "TARNEL_RESULTS")}
    done = subprocess.run(["bash", os.path.join(root, "scripts", "run-tests.sh"), os.path.join(root, "build")],
                          env=env, capture_output=True, text=True, timeout=patient(120))
    output = done.stdout + done.stderr
    left = os.path.join(root, "build", "test-results", "leaving.left.xml")
    if not os.path.exists(left):
        return done.returncode, output, None
    [failure] = [case.find("failure") for case in ElementTree.parse(left).iter("testcase")]
    return done.returncode, output, failure


PASSING = 'python3 "$(dirname "$0")/junit.py" write "$TARNEL_RESULTS" leaving "a case that passes" ""\n'


@suite.case("the runner ends a process a suite left running and fails that suite, naming the process")
def _(ctx):
    with tempfile.TemporaryDirectory() as root:
        # A suite that passes its case and leaves a process of a session of its own behind.
        status, output, failure = run_runner(root, "setsid sleep 100000 &\n" + PASSING)
        assert status == 1, output
        assert output.rstrip().endswith("1 passed, 1 failed"), output
        assert failure is not None and "the runner had to end: pid " in failure.text, output
        pid = int(failure.text.split("pid ")[1].split()[0])
        assert failure.text.endswith(f"pid {pid} sleep 100000"), failure.text
        assert not alive(pid), f"the runner left {pid} running"


# A check that ends well but has not looked at everything: it names a process, then stops short.
CUT_SHORT = 'print("4242 sleep 100000")\n'


@suite.case("a leftover check that fails fails the suite with that row, naming what it printed")
def _(ctx):
    cases = [
        # A module the check needs is missing: it ends with 1 and prints nothing on its output.
        ("a module missing", {"helpers": tuple(h for h in HELPERS if h != "harness.py")},
         "it ended with status 1 and no closing line, printing: ",
         "ModuleNotFoundError: No module named 'harness'"),
        ("no closing line", {"leftovers": CUT_SHORT},
         "it ended with status 0 and no closing line, printing: ", "4242 sleep 100000"),
    ]
    for name, how, said, printed in cases:
        with tempfile.TemporaryDirectory() as root:
            status, output, failure = run_runner(root, PASSING, **how)
            assert status == 1, (name, output)
            assert output.rstrip().endswith("1 passed, 1 failed"), (name, output)
            assert failure is not None, (name, output)
            assert failure.text.startswith(f"the leftover check failed: {said}"), (name, failure.text)
            assert printed in failure.text, (name, failure.text)
    # The check of this checkout ends with its closing line when nothing was left.
    with tempfile.TemporaryDirectory() as root:
        status, output, failure = run_runner(root, PASSING)
        assert status == 0 and failure is None, output
        assert output.rstrip().endswith("1 passed, 0 failed"), output


if __name__ == "__main__":
    sys.exit(suite.main())
