"""A window suite that the shell suite runs to see the loopback rule of the harness at work: the
page loads one picture from a name the fakes answer and one from a name beyond loopback. The first
case must pass and the second fail, with the refused request named."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Suite  # noqa: E402
from webdriver import Launcher  # noqa: E402
from world import FakeWorld  # noqa: E402

suite = Suite("beyond-loopback")
FAKED = "https://tarnel-mc.io/api/skin/beyond-loopback"
OUTSIDE = "https://outside.tarnel-test.invalid/picture.png"
LOAD_JS = ("const done = arguments[1]; const image = new Image();"
           "image.onload = () => done('loaded'); image.onerror = () => done('failed'); image.src = arguments[0];")


def setup(ctx):
    ctx.world = FakeWorld(modules=("home",))
    ctx.launcher = Launcher(ctx.build_dir, env=ctx.world.environment())
    ctx.launcher.start()


def teardown(ctx):
    ctx.launcher.stop()
    ctx.world.close()


@suite.case("a picture from a name the fakes answer")
def _(ctx):
    ctx.launcher.run_async_js(LOAD_JS, FAKED)
    assert ctx.world.requests(path="/api/skin/beyond-loopback"), ctx.world.requests()


@suite.case("a picture from a name beyond loopback")
def _(ctx):
    assert ctx.launcher.run_async_js(LOAD_JS, OUTSIDE) == "failed"


if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
