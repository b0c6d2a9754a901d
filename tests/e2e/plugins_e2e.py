"""The shell's plugins end to end: fetch bridge, hand-over of play links, menu key and restart,
through the page of the real launcher (a test-hook build) against the fake services
(tests/fakes/services, TLS from a throwaway CA made per run) and one plain HTTP server on
loopback. (Updates are driven end to end by the whole-system session; tests/shell covers each
way a package can fail to verify.)"""

import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PATIENCE, Suite, patient, wait_until  # noqa: E402
from webdriver import Launcher, run_window_program  # noqa: E402
from world import FakeWorld  # noqa: E402
# The process finders, also under this module's name for the suites that import them from here.
from window_helpers import (  # noqa: E402,F401
    Home, Keyring, click, holds_instance_lock, launchers_with, launchers_with_home, our_launchers, photo,
    tarnel_windows, visible_windows_of, wait_screen,
)

suite = Suite("plugins")
# Two hosts of the fake directory's servers; the fake services answer for them over https.
SERVER = "vanilla.tarnel-fake.net"
OTHER = "fabric.tarnel-fake.net"
LINK = f"tarnel://play/abc?host=https%3A%2F%2F{SERVER}"
# A link handed over last: the running launcher takes hand-overs one at a time, in order, so once
# its event is in, an event of any start before it would be too.
LAST_LINK = f"tarnel://play/last?host=https%3A%2F%2F{SERVER}"


def manifest_of(host):
    return {"id": "x", "host": host}


def serve_plain_http():
    """A plain HTTP server on 127.0.0.1 answering every GET with a manifest; returns its port."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            body = json.dumps(manifest_of("localhost")).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def route_fetch_cases(world):
    """What the fetch cases ask for: a manifest on two hosts, a redirect out of the scope, a cookie."""
    for host in (SERVER, OTHER):
        world.route(method="GET", host=host, path="/i/x/manifest.json", json=manifest_of(host))
    world.route(method="GET", host=SERVER, path="/i/redirect-out", status=302,
                headers={"location": "https://cdn.modrinth.com/data/AANobbMI/mod.jar"})
    world.route(method="GET", host=SERVER, path="/i/set-cookie", body="set",
                headers={"set-cookie": "e2e=yum; Max-Age=3600; Path=/; Secure; HttpOnly"})


def cookie_sent(world, host, path):
    """The Cookie header of the last request for `path` on `host` ("" without one)."""
    asked = world.requests(host=host, path=path)
    assert asked, f"no request for {host}{path}"
    return asked[-1]["headers"].get("cookie", "")


# -- helpers ------------------------------------------------------------------------------------

# The page's fetch over the five commands of the bridge: {status, headers, body} or {error}.
FETCH_JS = """
const [url, done] = [arguments[0], arguments[1]];
const t = window.__TARNEL__;
(async () => {
  const rid = await t.invoke('plugin:http|fetch', {clientConfig: {method: 'GET', url, headers: [], data: null}});
  const answer = await t.invoke('plugin:http|fetch_send', {rid});
  let body = '';
  for (;;) {
    const chunk = await t.invoke('plugin:http|fetch_read_body', {rid: answer.rid});
    body += atob(chunk.data);
    if (chunk.done) break;
  }
  return {status: answer.status, headers: answer.headers, body};
})().then(done, e => done({error: String(e)}));
"""


def page_fetch(launcher, url):
    return launcher.run_async_js(FETCH_JS, url, timeout_ms=20000)


def launcher_env(ctx, **extra):
    env = dict(ctx.world.environment())
    env["TARNEL_E2E_RUN"] = ctx.run_token
    env.update(extra)
    return env


def start_listening(launcher, event, store):
    launcher.run_async_js(
        "const [event, store, done] = arguments;"
        "window[store] = [];"
        "window.__TARNEL__.listen(event, e => window[store].push(e.payload)).then(() => done(true));",
        event, store)


# -- set-up -------------------------------------------------------------------------------------

def setup(ctx):
    ctx.work = tempfile.mkdtemp(prefix="tarnel-plugins-e2e-")
    ctx.run_token = uuid.uuid4().hex
    ctx.world = FakeWorld(modules=("playable",))
    route_fetch_cases(ctx.world)
    ctx.http_port = serve_plain_http()
    ctx.state_home = os.path.join(ctx.work, "state")
    ctx.launcher = Launcher(ctx.build_dir, env=launcher_env(ctx, XDG_STATE_HOME=ctx.state_home))
    ctx.launcher.start()


def teardown(ctx):
    ctx.launcher.stop()
    for pid in our_launchers(ctx.run_token):
        try:
            os.kill(pid, 9)
        except OSError:
            pass
    ctx.world.close()
    shutil.rmtree(ctx.work, ignore_errors=True)


# -- cases --------------------------------------------------------------------------------------

@suite.case("fetch: a listed server's manifest over https succeeds for any host")
def _(ctx):
    for host in (SERVER, OTHER):
        reply = page_fetch(ctx.launcher, f"https://{host}/i/x/manifest.json")
        assert reply.get("status") == 200, reply
        assert json.loads(reply["body"]) == manifest_of(host), reply
        assert ["content-type", "application/json"] in reply["headers"], reply["headers"]


@suite.case("fetch: plain http only for localhost")
def _(ctx):
    port = ctx.http_port
    reply = page_fetch(ctx.launcher, f"http://localhost:{port}/i/x/manifest.json")
    assert reply.get("status") == 200 and json.loads(reply["body"]) == manifest_of("localhost"), reply
    url = f"http://{SERVER}:{port}/i/x/manifest.json"
    reply = page_fetch(ctx.launcher, url)
    assert reply == {"error": f"url not allowed on the configured scope: {url}"}, reply


@suite.case("fetch: a mod download host is refused with the scope message")
def _(ctx):
    url = "https://cdn.modrinth.com/data/AANobbMI/versions/1/mod.jar"
    assert page_fetch(ctx.launcher, url) == {"error": f"url not allowed on the configured scope: {url}"}


@suite.case("fetch: a redirect from an allowed URL to a host outside the scope is refused")
def _(ctx):
    reply = page_fetch(ctx.launcher, f"https://{SERVER}/i/redirect-out")
    assert reply == {"error": "url not allowed on the configured scope: "
                              "https://cdn.modrinth.com/data/AANobbMI/mod.jar"}, reply


@suite.case("fetch: cookies are sent on the next request and survive a restart of the launcher")
def _(ctx):
    world = ctx.world
    assert page_fetch(ctx.launcher, f"https://{SERVER}/i/set-cookie").get("status") == 200
    assert page_fetch(ctx.launcher, f"https://{SERVER}/i/echo-cookie").get("status") == 404
    assert cookie_sent(world, SERVER, "/i/echo-cookie") == "e2e=yum"
    jar = os.path.join(ctx.state_home, "io.tarnel-mc.TarnelLauncher", ".cookies")
    assert os.stat(jar).st_mode & 0o777 == 0o600, oct(os.stat(jar).st_mode)
    ctx.launcher.stop()
    ctx.launcher = Launcher(ctx.build_dir, env=launcher_env(ctx, XDG_STATE_HOME=ctx.state_home))
    ctx.launcher.start()
    page_fetch(ctx.launcher, f"https://{SERVER}/i/echo-cookie")
    assert cookie_sent(world, SERVER, "/i/echo-cookie") == "e2e=yum"
    page_fetch(ctx.launcher, f"https://{OTHER}/i/echo-cookie")
    assert cookie_sent(world, OTHER, "/i/echo-cookie") == ""


class LoopbackProxy:
    """A player's proxy on loopback (build/tests/fakes/tarnel-test-proxy): it tunnels CONNECT
    requests for every host of the fake services to their port, resolving the names itself."""

    def __init__(self, build_dir, world):
        mappings = []
        for route in world.connect_to.split(","):
            host, _, _, port = route.split(":")
            mappings.append(f"{host}={port}")
        program = os.path.join(build_dir, "tests", "fakes", "tarnel-test-proxy")
        self.process = subprocess.Popen([program, *mappings], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.url = f"http://127.0.0.1:{self.process.stdout.readline().strip()}"

    def tunnels(self):
        self.process.stdin.write("tunnels\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=patient(30))


@suite.case("fetch: behind a proxy on loopback, redirects between public hosts are followed, none into this machine")
def _(ctx):
    world = ctx.world
    world.route(method="GET", host=SERVER, path="/i/proxy/302", status=302,
                headers={"location": f"https://{OTHER}/i/x/manifest.json"})
    world.route(method="GET", host=SERVER, path="/i/proxy/307", status=307,
                headers={"location": "https://api.modrinth.com/i/proxy/308"})
    world.route(method="GET", host="api.modrinth.com", path="/i/proxy/308", status=308,
                headers={"location": f"https://{OTHER}/i/x/manifest.json"})
    world.route(method="GET", host=SERVER, path="/i/proxy/private", status=302,
                headers={"location": "https://127.0.0.1/i/x/manifest.json"})
    proxy = LoopbackProxy(ctx.build_dir, world)
    env = launcher_env(ctx, https_proxy=proxy.url)
    del env["TARNEL_TEST_CONNECT_TO"]  # only the proxy knows where the names are
    try:
        with Launcher(ctx.build_dir, env=env) as own:
            reply = page_fetch(own, f"https://{SERVER}/i/x/manifest.json")
            assert reply.get("status") == 200 and json.loads(reply["body"]) == manifest_of(SERVER), reply
            for path in ("/i/proxy/302", "/i/proxy/307"):
                reply = page_fetch(own, f"https://{SERVER}{path}")
                assert reply.get("status") == 200 and json.loads(reply["body"]) == manifest_of(OTHER), (path, reply)
            reply = page_fetch(own, f"https://{SERVER}/i/proxy/private")
            assert reply == {"error": "redirect to a private address refused: "
                                      "https://127.0.0.1/i/x/manifest.json"}, reply
        tunnels = proxy.tunnels()
        assert f"{SERVER}:443" in tunnels and f"{OTHER}:443" in tunnels, tunnels
        assert not [t for t in tunnels if t.startswith("127.")], tunnels
    finally:
        proxy.close()


# Settings that are no proxy URL, and what of each no text may show: a wrong scheme, and
# authorities that end early (a raw "/", "#" or "?" after a password of digits, a backslash after
# a domain), where the URL standard reads the user name as the host and the password as its port
# and path. Digits alone are left out of the check: a pid or a port may hold them.
UNUSABLE_PROXIES = [
    ("htp://player2:p@ss:w0rd@127.0.0.1:3129", ["player2", "w0rd"]),
    ("http://player2:4821/Sch00l@127.0.0.1:3129", ["player2", "sch00l"]),
    ("http://player2:4821#Sch00l@127.0.0.1:3129", ["player2", "sch00l"]),
    ("http://player2:4821?Sch00l@127.0.0.1:3129", ["player2", "sch00l"]),
    ("http://SCHOOL\\pupil9:S3cr3t@127.0.0.1:3129", ["school", "pupil9", "s3cr3t"]),
]


@suite.case("a proxy setting that is no proxy URL fails the launch naming its variable; no screen, answer or "
            "output line of the launcher shows its user name or password")
def _(ctx):
    keyring = Keyring(os.path.join(ctx.work, "keyring"))
    try:
        keyring.store_token()
        home = Home(ctx.work)
        os.makedirs(home.data_dir)
        with open(os.path.join(home.data_dir, "library.json"), "w") as f:
            json.dump([{"loadoutId": "vanilla-pack", "tarnelOrigin": f"https://{SERVER}", "name": "Vanilla Meadow",
                        "lastPlayedAt": 1}], f)
        unusable = "proxy setting https_proxy is not a usable proxy URL"
        for n, (setting, secrets) in enumerate(UNUSABLE_PROXIES):
            env = launcher_env(ctx, **keyring.env, **home.env(), https_proxy=setting)
            with Launcher(ctx.build_dir, env=env) as own:
                wait_screen(own, "library", timeout=30)
                reply = page_fetch(own, f"https://{SERVER}/i/x/manifest.json")
                assert reply == {"error": f"error sending request: {unusable}"}, (setting, reply)
                click(own, "Play Vanilla Meadow")
                own.wait_for("return document.querySelector('.launch-eyebrow')?.textContent.trim() === 'Launch failed'",
                             timeout=60)
                message = own.run_js("return document.querySelector('.launch-message').textContent")
                assert message.endswith(unusable), (setting, message)
                if n == 0:
                    photo(os.path.join(ctx.results_dir, "screenshots", "plugins"), "proxy-setting-unusable", own)
                shown = own.run_js("return document.body.innerText").lower()
                output = own.output_tail(100000).lower()
                for secret in secrets:
                    assert secret not in shown, (setting, secret, shown)
                    assert secret not in output, (setting, secret, output)
    finally:
        keyring.stop()


@suite.case("second start with a play link exits 0 without a window; the page gets one event")
def _(ctx):
    page = ctx.launcher
    start_listening(page, "deep-link://new-url", "__links")
    windows = len(tarnel_windows())
    second = run_window_program([page.binary, LINK], page.env, capture_output=True, timeout=PATIENCE)
    assert second.returncode == 0, (second.returncode, second.stderr)
    assert len(tarnel_windows()) == windows
    wait_until(lambda: page.run_js("return window.__links.length") >= 1, what="the deep-link event")
    assert page.invoke("plugin:deep-link|get_current") == {"ok": True, "value": [LINK]}
    hand_over_last(page, "__links")
    assert page.run_js("return window.__links") == [[LINK], [LAST_LINK]]


@suite.case("second start with two arguments or an https URL raises no event")
def _(ctx):
    page = ctx.launcher
    start_listening(page, "deep-link://new-url", "__others")
    for args in [[LINK, "--extra"], [f"https://{SERVER}/play"], []]:
        second = run_window_program([page.binary, *args], page.env, capture_output=True, timeout=PATIENCE)
        assert second.returncode == 0, (args, second.returncode, second.stderr)
    hand_over_last(page, "__others")
    assert page.run_js("return window.__others") == [[LAST_LINK]]
    assert page.invoke("launcher_platform") == {"ok": True, "value": "linux"}


def hand_over_last(page, store):
    """A second start with LAST_LINK, and its event in the page's `store`."""
    last = run_window_program([page.binary, LAST_LINK], page.env, capture_output=True, timeout=PATIENCE)
    assert last.returncode == 0, (last.returncode, last.stderr)
    wait_until(lambda: [LAST_LINK] in page.run_js(f"return window.{store}"), what="the last link's event")


@suite.case("first start with a play link answers it from the current-links query")
def _(ctx):
    with Launcher(ctx.build_dir, args=[LINK], env=launcher_env(ctx)) as own:
        assert own.invoke("plugin:deep-link|get_current") == {"ok": True, "value": [LINK]}


@suite.case("Ctrl+, in the window raises menu:preferences once")
def _(ctx):
    page = ctx.launcher
    start_listening(page, "menu:preferences", "__prefs")
    # A real key press of the X server (XTEST) into the focused launcher window. Xvfb has no
    # window manager, so focus is set by hand; a press that reached no focused window is sent
    # again straight to the window. A first press that was only slow to arrive on a busy machine
    # then gives an event too, so the check below is at most one event per press.
    pids = launchers_with_home(page.home)
    assert len(pids) == 1, f"expected one launcher with this home, found {pids}"
    windows = visible_windows_of(pids[0])
    presses = 0
    for attempt in range(3):
        for window in windows:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=patient(10))
        target = [] if attempt == 0 else ["--window", windows[-1]]
        subprocess.run(["xdotool", "key", "--clearmodifiers", *target, "ctrl+comma"], check=True, timeout=patient(10))
        presses += 1
        try:
            wait_until(lambda: page.run_js("return window.__prefs.length") >= 1, timeout=4,
                       what="menu:preferences", retry=True)
            break
        except TimeoutError:
            if attempt == 2:
                raise
    time.sleep(0.3)
    prefs = page.run_js("return window.__prefs")
    assert 1 <= len(prefs) <= presses and all(payload is None for payload in prefs), (prefs, presses)
    # Editing keys stay with the page.
    typed = page.run_async_js(
        "const done = arguments[0];"
        "const input = document.createElement('input'); document.body.appendChild(input); input.focus();"
        "input.value = 'abc'; input.select(); done(document.activeElement === input);")
    assert typed is True


@suite.case("restart leaves exactly one launcher running")
def _(ctx):
    token = uuid.uuid4().hex
    run = Launcher(ctx.build_dir, env=launcher_env(ctx, TARNEL_E2E_RUN=token))
    run.start()
    try:
        before = our_launchers(token)
        assert len(before) == 1, before
        # Late enough that the script's own answer is back before the process goes.
        run.run_js_ending("setTimeout(() => window.__TARNEL__.invoke('plugin:process|restart').catch(() => {}), 1000); return null;")
        after = wait_until(lambda: (lambda p: p if len(p) == 1 and p != before else None)(our_launchers(token)),
                           timeout=20, what="the old launcher to end and a new one to run")
        # Once the new one holds the single-instance lock (and so its socket), a further start hands
        # over; started before that, it would itself become the first instance.
        wait_until(lambda: holds_instance_lock(after[0], run.env), what="the new launcher to hold the instance lock")
        assert our_launchers(token) == after, (before, after, our_launchers(token))
        third = run_window_program([run.binary, LINK], run.env, capture_output=True, timeout=PATIENCE)
        assert third.returncode == 0, third.stderr
        assert our_launchers(token) == after
    finally:
        run.stop()
        for pid in our_launchers(token):
            os.kill(pid, 9)


def signed_package(ctx, name, package):
    """Signs the file `package` with throwaway keys (tests/fakes/tarnel-test-minisign) into the
    folder <work>/<name>; answers a reader of the files made there: pubkey.b64, good.minisig,
    wrong-key.minisig and wrong-id.minisig."""
    signatures = os.path.join(ctx.work, name)
    os.makedirs(signatures)
    signer = os.path.join(ctx.build_dir, "tests", "fakes", "tarnel-test-minisign")
    subprocess.run([signer, package, signatures], check=True, timeout=patient(60))
    return lambda file: open(os.path.join(signatures, file)).read()  # noqa: E731


if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
