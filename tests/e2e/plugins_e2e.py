"""The shell's plugins end to end: fetch bridge, hand-over of play links, menu key, restart and
updates, through the page of the real launcher (a test-hook build) with fake services on
loopback (TLS from a throwaway CA made per run)."""

import hashlib
import http.server
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Suite, wait_until  # noqa: E402
from webdriver import Launcher  # noqa: E402
# The process finders, also under this module's name for the suites that import them from here.
from window_helpers import launchers_with, launchers_with_home, our_launchers, tarnel_windows  # noqa: E402,F401

suite = Suite("plugins")
LINK = "tarnel://play/abc?host=https%3A%2F%2Fmc.example.org"
HOSTS = ["mc.example.org", "other.example.net", "cdn.modrinth.com", "tarnel-mc.io"]


# -- fake services ------------------------------------------------------------------------------

class Services:
    """One HTTPS server for every host above and one plain HTTP server, both on 127.0.0.1."""

    def __init__(self, folder):
        self.feed = None
        self.package = b""
        self.paths = []  # every path asked over https or http, in order
        self.https_port = self._serve(self._tls_context(folder))
        self.http_port = self._serve(None)

    def _tls_context(self, folder):
        def run(*args):
            subprocess.run(args, cwd=folder, check=True, capture_output=True, timeout=60)
        with open(os.path.join(folder, "ext.cnf"), "w") as f:
            f.write("subjectAltName=" + ",".join(f"DNS:{h}" for h in HOSTS) + ",IP:127.0.0.1\n")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run("openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Throwaway E2E CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("openssl", "req", *ec, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=mc.example.org")
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")
        self.ca_file = os.path.join(folder, "ca.pem")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        return context

    def _serve(self, tls):
        services = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, status, body=b"", headers=()):
                self.send_response(status)
                for name, value in headers:
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?")[0]
                host = (self.headers.get("Host") or "").split(":")[0]
                services.paths.append(path)
                if path == "/i/x/manifest.json":
                    self.reply(200, json.dumps({"id": "x", "host": host}).encode(),
                               [("Content-Type", "application/json")])
                elif path == "/i/redirect-out":
                    self.reply(302, headers=[("Location", "https://cdn.modrinth.com/data/AANobbMI/mod.jar")])
                elif path == "/i/set-cookie":
                    self.reply(200, b"set", [("Set-Cookie", "e2e=yum; Max-Age=3600; Path=/; Secure; HttpOnly")])
                elif path == "/i/echo-cookie":
                    self.reply(200, (self.headers.get("Cookie") or "").encode())
                elif path == "/download/launcher/latest.json" and services.feed is not None:
                    self.reply(200, json.dumps(services.feed).encode(), [("Content-Type", "application/json")])
                elif path == "/files/tarnel-launcher":
                    self.reply(200, services.package, [("Content-Type", "application/octet-stream")])
                else:
                    self.reply(404, b"not found")

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        if tls:
            server.socket = tls.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        return server.server_address[1]

    def environment(self):
        return {
            "TARNEL_TEST_CONNECT_TO": ",".join(f"{h}:443:127.0.0.1:{self.https_port}" for h in HOSTS),
            "TARNEL_TEST_CA_FILE": self.ca_file,
        }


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
    env = dict(ctx.services.environment())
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
    ctx.services = Services(ctx.work)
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
    shutil.rmtree(ctx.work, ignore_errors=True)


# -- cases --------------------------------------------------------------------------------------

@suite.case("fetch: a listed server's manifest over https succeeds for any host")
def _(ctx):
    for host in ["mc.example.org", "other.example.net"]:
        reply = page_fetch(ctx.launcher, f"https://{host}/i/x/manifest.json")
        assert reply.get("status") == 200, reply
        assert json.loads(reply["body"]) == {"id": "x", "host": host}, reply
        assert ["content-type", "application/json"] in reply["headers"], reply["headers"]


@suite.case("fetch: plain http only for localhost")
def _(ctx):
    port = ctx.services.http_port
    reply = page_fetch(ctx.launcher, f"http://localhost:{port}/i/x/manifest.json")
    assert reply.get("status") == 200, reply
    url = f"http://mc.example.org:{port}/i/x/manifest.json"
    reply = page_fetch(ctx.launcher, url)
    assert reply == {"error": f"url not allowed on the configured scope: {url}"}, reply


@suite.case("fetch: a mod download host is refused with the scope message")
def _(ctx):
    url = "https://cdn.modrinth.com/data/AANobbMI/versions/1/mod.jar"
    assert page_fetch(ctx.launcher, url) == {"error": f"url not allowed on the configured scope: {url}"}


@suite.case("fetch: a redirect from an allowed URL to a host outside the scope is refused")
def _(ctx):
    reply = page_fetch(ctx.launcher, "https://mc.example.org/i/redirect-out")
    assert reply == {"error": "url not allowed on the configured scope: "
                              "https://cdn.modrinth.com/data/AANobbMI/mod.jar"}, reply


@suite.case("fetch: cookies are sent on the next request and survive a restart of the launcher")
def _(ctx):
    assert page_fetch(ctx.launcher, "https://mc.example.org/i/set-cookie").get("status") == 200
    assert page_fetch(ctx.launcher, "https://mc.example.org/i/echo-cookie")["body"] == "e2e=yum"
    jar = os.path.join(ctx.state_home, "io.tarnel-mc.TarnelLauncher", ".cookies")
    assert os.stat(jar).st_mode & 0o777 == 0o600, oct(os.stat(jar).st_mode)
    ctx.launcher.stop()
    ctx.launcher = Launcher(ctx.build_dir, env=launcher_env(ctx, XDG_STATE_HOME=ctx.state_home))
    ctx.launcher.start()
    assert page_fetch(ctx.launcher, "https://mc.example.org/i/echo-cookie")["body"] == "e2e=yum"
    assert page_fetch(ctx.launcher, "https://other.example.net/i/echo-cookie")["body"] == ""


@suite.case("second start with a play link exits 0 without a window; the page gets one event")
def _(ctx):
    page = ctx.launcher
    start_listening(page, "deep-link://new-url", "__links")
    windows = len(tarnel_windows())
    second = subprocess.run([page.binary, LINK], env=page.env, capture_output=True, timeout=30)
    assert second.returncode == 0, (second.returncode, second.stderr)
    assert len(tarnel_windows()) == windows
    wait_until(lambda: page.run_js("return window.__links.length") >= 1, what="the deep-link event")
    time.sleep(0.3)
    assert page.run_js("return window.__links") == [[LINK]]
    assert page.invoke("plugin:deep-link|get_current") == {"ok": True, "value": [LINK]}


@suite.case("second start with two arguments or an https URL raises no event")
def _(ctx):
    page = ctx.launcher
    start_listening(page, "deep-link://new-url", "__others")
    for args in [[LINK, "--extra"], ["https://mc.example.org/play"], []]:
        second = subprocess.run([page.binary, *args], env=page.env, capture_output=True, timeout=30)
        assert second.returncode == 0, (args, second.returncode, second.stderr)
    time.sleep(0.5)
    assert page.run_js("return window.__others") == []
    assert page.invoke("launcher_platform") == {"ok": True, "value": "linux"}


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
    # again straight to the window, and the count below still proves one event per press.
    pids = launchers_with_home(page.home)
    assert len(pids) == 1, f"expected one launcher with this home, found {pids}"
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pids[0])],
                             capture_output=True, text=True, timeout=10).stdout.split()
    assert windows, "no launcher window found"
    for attempt in range(3):
        for window in windows:
            subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=10)
        target = [] if attempt == 0 else ["--window", windows[-1]]
        subprocess.run(["xdotool", "key", "--clearmodifiers", *target, "ctrl+comma"], check=True, timeout=10)
        try:
            wait_until(lambda: page.run_js("return window.__prefs.length") >= 1, timeout=4,
                       what="menu:preferences", retry=True)
            break
        except TimeoutError:
            if attempt == 2:
                raise
    time.sleep(0.3)
    assert page.run_js("return window.__prefs") == [None]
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
        wait_until(lambda: (lambda p: len(p) == 1 and p != before)(our_launchers(token)), timeout=20,
                   what="the old launcher to end and a new one to run")
        time.sleep(1.0)
        after = our_launchers(token)
        assert len(after) == 1 and after != before, (before, after)
        # The new one holds the single-instance lock and socket: a further start hands over.
        third = subprocess.run([run.binary, LINK], env=run.env, capture_output=True, timeout=30)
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
    subprocess.run([signer, package, signatures], check=True, timeout=60)
    return lambda file: open(os.path.join(signatures, file)).read()  # noqa: E731


@suite.case("updates: a bad signature changes nothing; a valid one is installed")
def _(ctx):
    folder = os.path.join(ctx.work, "install")
    os.makedirs(folder)
    binary = os.path.join(folder, "tarnel-launcher")
    shutil.copy2(os.path.join(ctx.build_dir, "tarnel-launcher"), binary)
    package = b"#!/bin/sh\necho tarnel-launcher 0.82.0\n" + os.urandom(4096)
    with open(os.path.join(folder, "package"), "wb") as f:
        f.write(package)
    read = signed_package(ctx, "signatures", os.path.join(folder, "package"))
    os.unlink(os.path.join(folder, "package"))
    original = hashlib.sha256(open(binary, "rb").read()).hexdigest()

    def offer(body, signature):
        ctx.services.package = body
        ctx.services.feed = {"version": "0.82.0", "notes": "Faster.", "pub_date": "2026-12-01T00:00:00Z",
                             "platforms": {"linux-x86_64": {"url": "https://tarnel-mc.io/files/tarnel-launcher",
                                                            "signature": signature}}}

    with Launcher(ctx.build_dir, binary=binary,
                  env=launcher_env(ctx, TARNEL_TEST_UPDATE_PUBKEY=read("pubkey.b64"))) as page:
        start_listening(page, "updater://progress", "__progress")
        for name, body, signature, error in [
            ("wrong key", package, read("wrong-key.minisig"), "update signature does not verify"),
            ("altered bytes", package + b"!", read("good.minisig"), "update signature does not verify"),
            ("wrong key id", package, read("wrong-id.minisig"), "update signed with another key"),
        ]:
            offer(body, signature)
            offered = page.invoke("plugin:updater|check", timeout_ms=20000)
            assert offered["ok"] and offered["value"]["version"] == "0.82.0", (name, offered)
            reply = page.invoke("plugin:updater|download_and_install", {"rid": offered["value"]["rid"]},
                                timeout_ms=20000)
            assert reply == {"ok": False, "error": error}, (name, reply)
            assert hashlib.sha256(open(binary, "rb").read()).hexdigest() == original, name
            assert sorted(os.listdir(folder)) == ["tarnel-launcher"], (name, os.listdir(folder))

        offer(package, read("good.minisig"))
        page.run_js("window.__progress = []; return null;")
        offered = page.invoke("plugin:updater|check", timeout_ms=20000)
        reply = page.invoke("plugin:updater|download_and_install", {"rid": offered["value"]["rid"]},
                            timeout_ms=20000)
        assert reply == {"ok": True, "value": None}, reply
        assert open(binary, "rb").read() == package
        assert os.stat(binary).st_mode & 0o777 == 0o755
        assert sorted(os.listdir(folder)) == ["tarnel-launcher"], os.listdir(folder)
        events = page.run_js("return window.__progress")
        kinds = [e["event"] for e in events]
        assert kinds[0] == "Started" and kinds[-1] == "Finished" and set(kinds[1:-1]) == {"Progress"}, kinds
        assert events[0]["data"]["contentLength"] == len(package), events[0]
        assert sum(e["data"]["chunkLength"] for e in events[1:-1]) == len(package)



@suite.case("updates: Restart now after an install runs the new executable")
def _(ctx):
    folder = os.path.join(ctx.work, "install-restart")
    os.makedirs(folder)
    binary = os.path.join(folder, "tarnel-launcher")
    shutil.copy2(os.path.join(ctx.build_dir, "tarnel-launcher"), binary)
    # The package is a working launcher: the build's own executable.
    read = signed_package(ctx, "signatures-restart", binary)
    ctx.services.package = open(binary, "rb").read()
    ctx.services.feed = {"version": "0.82.0", "platforms": {"linux-x86_64": {
        "url": "https://tarnel-mc.io/files/tarnel-launcher",
        "signature": read("good.minisig")}}}
    token = uuid.uuid4().hex
    run = Launcher(ctx.build_dir, binary=binary, env=launcher_env(
        ctx, TARNEL_E2E_RUN=token, TARNEL_TEST_UPDATE_PUBKEY=read("pubkey.b64")))
    run.start()
    try:
        before = our_launchers(token)
        offered = run.invoke("plugin:updater|check", timeout_ms=20000)
        assert offered["ok"] and offered["value"], offered
        reply = run.invoke("plugin:updater|download_and_install", {"rid": offered["value"]["rid"]}, timeout_ms=60000)
        assert reply == {"ok": True, "value": None}, reply
        assert os.readlink(f"/proc/{before[0]}/exe").endswith(" (deleted)")
        run.run_js_ending("setTimeout(() => window.__TARNEL__.invoke('plugin:process|restart').catch(() => {}), 1000);"
                          " return null;")
        wait_until(lambda: (lambda p: len(p) == 1 and p != before)(our_launchers(token)), timeout=20,
                   what="the new executable to run in place of the old one")
        after = our_launchers(token)
        assert os.readlink(f"/proc/{after[0]}/exe") == binary, os.readlink(f"/proc/{after[0]}/exe")
    finally:
        run.stop()
        for pid in our_launchers(token):
            os.kill(pid, 9)

if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
