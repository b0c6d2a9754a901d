"""End-to-end suite runner: named cases, one JUnit XML file, screenshots beside it.

    from harness import Suite
    suite = Suite("shell")

    @suite.case("launcher_platform answers linux")
    def _(ctx):
        assert ctx.launcher.invoke("launcher_platform") == {"ok": True, "value": "linux"}

    suite.main(setup=..., teardown=...)   # writes $TARNEL_RESULTS

A case fails on any exception; its message goes into the XML and to standard output. A case also
fails when a launcher's web view asked beyond loopback while it ran (web_proxy.py); what was asked
during the set-up or the tear-down fails one more row at the end.
"""

import os
import subprocess
import sys
import time
import traceback

import junit
from web_proxy import take_refused

LEFT_LOOPBACK = "the web view asked beyond loopback (refused): "


class Context:
    """What the cases of one suite share (set by the suite's setup function)."""


class Suite:
    def __init__(self, name):
        self.name = name
        self.cases = []

    def case(self, name):
        def register(fn):
            self.cases.append((name, fn))
            return fn
        return register

    def main(self, setup=None, teardown=None):
        results_path = os.environ.get("TARNEL_RESULTS", f"{self.name}-results.xml")
        ctx = Context()
        ctx.build_dir = os.environ.get("TARNEL_BUILD_DIR", "build")
        ctx.results_dir = os.path.dirname(os.path.abspath(results_path))
        only = os.environ.get("TARNEL_E2E_ONLY")
        rows = []
        setup_error = None
        try:
            if setup:
                setup(ctx)
        except Exception:
            setup_error = traceback.format_exc()
        outside = take_refused()
        for name, fn in self.cases:
            if only and only not in name:
                continue
            start = time.monotonic()
            error = setup_error and f"suite setup failed:\n{setup_error}"
            if not error:
                try:
                    fn(ctx)
                except Exception:
                    error = traceback.format_exc()
                refused = take_refused()
                if refused:
                    error = (error or "") + LEFT_LOOPBACK + ", ".join(refused)
            elapsed = time.monotonic() - start
            rows.append((name, elapsed, error))
            print(("FAILED: " if error else "ok: ") + name + (f"\n{error}" if error else ""), flush=True)
        try:
            if teardown:
                teardown(ctx)
        except Exception:
            traceback.print_exc()
        outside += take_refused()
        if outside:
            rows.append(("the set-up and tear-down asked nothing beyond loopback", 0.0, LEFT_LOOPBACK + ", ".join(outside)))
            print(f"FAILED: {rows[-1][0]}\n{rows[-1][2]}", flush=True)
        failures = junit.write(results_path, self.name, rows)
        print(f"{len(rows) - failures} passed, {failures} failed ({self.name})")
        return 0 if failures == 0 else 1


def screenshot(path, box=None):
    """The whole X screen as PNG (imagemagick), or only the part `box` = (x, y, width, height) of it;
    returns the path or None."""
    crop = [] if box is None else ["-crop", "{2}x{3}+{0}+{1}".format(*box), "+repage"]
    try:
        subprocess.run(["import", "-window", "root", *crop, path], check=True, timeout=20,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print(f"screenshot: {path}")
        return path
    except Exception as e:
        print(f"screenshot failed: {e}", file=sys.stderr)
        return None


# A deadline only ends a run that would never see its event; on a loaded machine a window, a
# process or a page can take far longer than usual, so no wait ends sooner than this.
PATIENCE = float(os.environ.get("TARNEL_E2E_PATIENCE", "60"))


def patient(timeout):
    """The deadline to use for a wait asked to last `timeout` seconds."""
    return max(timeout, PATIENCE)


def wait_until(predicate, timeout=10.0, step=0.05, what="condition", retry=False):
    """Polls `predicate` until it returns a true value, which it returns. `retry=True` keeps the short
    `timeout` for a caller that acts again (presses the key again...) when it runs out."""
    deadline = time.monotonic() + (timeout if retry else patient(timeout))
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(step)


def start_window_manager():
    """openbox on this display, once it manages windows (it has set the root window's check property)."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def managing():
        if wm.poll() is not None:
            raise RuntimeError(f"openbox ended with {wm.returncode}")
        shown = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                               timeout=patient(10)).stdout
        return "window id" in shown
    wait_until(managing, step=0.1, what="openbox to manage the display")
    return wm
