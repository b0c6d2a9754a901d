"""The shell end to end: the real launcher under X, driven through its page."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import LEFT_LOOPBACK, Suite, patient, screenshot, wait_until  # noqa: E402
from webdriver import Launcher, SessionBus, run_window_program  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
suite = Suite("shell")


def setup(ctx):
    ctx.launcher = Launcher(ctx.build_dir)
    ctx.launcher.start()


def teardown(ctx):
    ctx.launcher.stop()


def fetch_js(path):
    return (
        "const done = arguments[0];"
        f"fetch({path!r}).then(async r => done({{status: r.status, type: r.headers.get('content-type'),"
        " csp: r.headers.get('content-security-policy'), text: await r.text()}),"
        " e => done({error: String(e)}));"
    )


@suite.case("the window opens at 1040 x 720 without decorations and the page renders")
def _(ctx):
    page = ctx.launcher
    page.wait_for("return !!document.getElementById('root') && document.getElementById('root').childElementCount > 0")
    assert page.run_js("return [innerWidth, innerHeight]") == [1040, 720]
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=patient(10)).stdout
    match = re.search(r'^\s*(0x[0-9a-f]+) "Tarnel": .* (\d+)x(\d+)\+', tree, re.M)
    assert match, tree
    assert (match.group(2), match.group(3)) == ("1040", "720"), match.group(0)
    hints = subprocess.run(["xprop", "-id", match.group(1), "_MOTIF_WM_HINTS"], capture_output=True,
                           text=True, timeout=patient(10)).stdout
    # flags, functions, decorations: decorations 0 is a window without a system frame
    values = [v.strip() for v in hints.split("=")[-1].split(",")]
    assert len(values) >= 3 and int(values[0], 0) & 2 and int(values[2], 0) == 0, hints
    assert page.invoke("plugin:window|is_decorated") == {"ok": True, "value": False}
    page.frames()
    screenshot(os.path.join(ctx.results_dir, "shell-window.png"))


@suite.case("'/' and unknown paths serve the page with the policy header")
def _(ctx):
    script_src = ctx.launcher.run_js("return document.querySelector('script[type=module]').getAttribute('src')")
    without_extension = script_src[:-3] if script_src.endswith(".js") else script_src + "-none"
    for path in ["/", "/index", "/no/such/page", without_extension]:
        reply = ctx.launcher.run_async_js(fetch_js(path))
        assert reply.get("status") == 200, (path, reply)
        assert reply["type"] == "text/html", (path, reply["type"])
        assert '<div id="root">' in reply["text"], path
        assert reply["csp"] and "script-src 'self'" in reply["csp"], (path, reply["csp"])
    css = ctx.launcher.run_async_js(fetch_js(ctx.launcher.run_js(
        "return document.querySelector('link[rel=stylesheet]').getAttribute('href')")))
    assert css["type"] == "text/css" and css["csp"] is None, css


@suite.case("the served main script's SHA-256 is the policy's script hash")
def _(ctx):
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0];"
        "const src = document.querySelector('script[type=module]').getAttribute('src');"
        "Promise.all([fetch(src).then(r => r.arrayBuffer()), fetch('/').then(r => r.headers.get('content-security-policy'))])"
        ".then(async ([bytes, csp]) => {"
        "  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));"
        "  done({hash: btoa(String.fromCharCode(...digest)), csp});"
        "}, e => done({error: String(e)}));")
    assert "hash" in reply, reply
    script_src = [d for d in reply["csp"].split(";") if d.strip().startswith("script-src")][0]
    assert f"'sha256-{reply['hash']}'" in script_src.split(), (reply["hash"], script_src)


@suite.case("an inline script is refused by the policy")
def _(ctx):
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0];"
        "let violation = null;"
        "document.addEventListener('securitypolicyviolation', e => { violation = e.violatedDirective; });"
        "const s = document.createElement('script'); s.textContent = 'window.__inlineRan = true;';"
        "document.addEventListener('securitypolicyviolation', () => done({ran: window.__inlineRan === true, violation}));"
        "document.body.appendChild(s);"
        "setTimeout(() => done({ran: window.__inlineRan === true, violation}), 30000);", timeout_ms=40000)
    assert reply["ran"] is False, reply
    assert reply["violation"] and reply["violation"].startswith("script-src"), reply


@suite.case("app commands answer through the bridge")
def _(ctx):
    invoke = ctx.launcher.invoke
    assert invoke("launcher_platform") == {"ok": True, "value": "linux"}
    for name in ["no_such_command", "Launcher_platform", "launcher_platform "]:
        assert invoke(name) == {"ok": False, "error": f"Command {name} not found"}, name
    reply = invoke("launch_kill", {})
    assert reply == {"ok": False, "error": "invalid args `id` for command `launch_kill`: "
                                           "command launch_kill missing required key id"}, reply
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0];"
        "window.__TARNEL__.invoke('settings_write', new Uint8Array([1, 2, 3])).then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));")
    assert reply == {"ok": False, "e": "invalid args `settings` for command `settings_write`: command settings_write "
                                       "expected a value for key settings but the IPC call used a bytes payload"}, reply


@suite.case("plugin commands go through the capability check")
def _(ctx):
    invoke = ctx.launcher.invoke
    assert invoke("plugin:app|name") == {"ok": True, "value": "Tarnel Launcher"}
    assert invoke("plugin:app|version") == {"ok": True, "value": "0.81.0"}
    for name in ["plugin:deep-link|register", "plugin:window|set_title", "plugin:window|set_size"]:
        assert invoke(name, {"value": "x"}) == {"ok": False, "error": f"Command {name} not allowed by ACL"}, name
    assert invoke("plugin:nothing|run") == {"ok": False, "error": "plugin nothing not found"}
    reply = invoke("plugin:tray|new")
    assert reply["ok"] is False and "plugin:tray|new" in reply["error"], reply
    reply = invoke("plugin:window|start_resize_dragging", {"value": "Up"})
    assert reply["ok"] is False and "invalid args `value`" in reply["error"], reply


@suite.case("a call with a wrong or missing key is dropped")
def _(ctx):
    ctx.launcher.run_js(
        "const post = m => window.webkit.messageHandlers.tarnel.postMessage(JSON.stringify(m));"
        "post({cmd: 'settings_write', args: {settings: 'WRONG-KEY'}, key: 'x'.repeat(20), id: 9001});"
        "post({cmd: 'settings_write', args: {settings: 'NO-KEY'}, id: 9002});"
        "post({cmd: 'settings_write', args: {settings: 'OBJECT-KEY'}, key: {}, id: 9003});")
    # Messages are handled in order: once a later call is answered the dropped ones are done.
    assert ctx.launcher.invoke("settings_read")["value"] not in ("WRONG-KEY", "NO-KEY", "OBJECT-KEY")
    assert ctx.launcher.run_js("return Object.isFrozen(window.__TARNEL__) && "
                               "!Object.getOwnPropertyDescriptor(window, '__TARNEL__').writable")


@suite.case("a dropped call's reply never settles")
def _(ctx):
    seen = ctx.launcher.run_async_js(
        "const done = arguments[0]; const h = window.webkit.messageHandlers.tarnel; const seen = [];"
        "const watch = p => p.then(v => seen.push(['resolved', v]), e => seen.push(['rejected', String(e)]));"
        "watch(h.postMessage(JSON.stringify({cmd: 'launcher_platform', args: {}, key: 'x'.repeat(20), id: 1})));"
        "watch(h.postMessage(JSON.stringify({cmd: 'launcher_platform', args: {}, id: 2})));"
        "watch(h.postMessage('not json'));"
        "watch(h.postMessage(5));"
        "window.__TARNEL__.invoke('launcher_platform').then(() => setTimeout(() => done(seen), 200));")
    assert seen == [], seen


@suite.case("events reach listeners and stop after unlisten")
def _(ctx):
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0]; const got = []; const marks = [];"
        "const until = async test => { while (!test()) await new Promise(r => setTimeout(r, 20)); };"
        "window.__TARNEL__.listen('e2e-mark', e => marks.push(e)).then(() =>"
        "window.__TARNEL__.listen('e2e-ping', e => got.push(e))).then(async stop => {"
        "  await window.__TARNEL__.invoke('plugin:event|emit', {event: 'e2e-ping', payload: {n: 1}});"
        "  await window.__TARNEL__.invoke('plugin:event|emit', {event: 'e2e-other', payload: 2});"
        "  await window.__TARNEL__.invoke('plugin:event|emit', {event: 'e2e-mark', payload: 1});"
        "  await until(() => marks.length === 1);"
        "  stop();"
        "  await window.__TARNEL__.invoke('plugin:event|emit', {event: 'e2e-ping', payload: {n: 2}});"
        # events arrive in order: once the second mark is in, a ping sent before it would be too
        "  await window.__TARNEL__.invoke('plugin:event|emit', {event: 'e2e-mark', payload: 2});"
        "  await until(() => marks.length === 2);"
        "  done(got);"
        "}, e => done(String(e)));", timeout_ms=60000)
    assert reply == [{"event": "e2e-ping", "payload": {"n": 1}}], reply


@suite.case("a burst of events arrives whole and in order, in a few batches")
def _(ctx):
    # A game's burst of output: events of the back end that no answer waits for. Listeners of
    # one batch run in one task: a microtask marks where each batch ends.
    game_dir = tempfile.mkdtemp(prefix="tarnel-e2e-game-")
    script = 'i=0; while [ $i -lt 3000 ]; do i=$((i+1)); echo "$i $0"; done'
    reply = ctx.launcher.run_async_js(
        "const [dir, script, pad, done] = arguments; const got = []; let batches = 0, open = false;"
        "window.__TARNEL__.listen('launch-log', e => {"
        "  got.push(Number(e.payload.line.split(' ')[0]));"
        "  if (!open) { open = true; batches++; queueMicrotask(() => { open = false; }); }"
        "}).then(async stop => {"
        "  const game = await window.__TARNEL__.invoke('launch_spawn',"
        "    {spec: {javaPath: '/bin/sh', jvmArgs: ['-c', script], mainClass: pad, gameDir: dir}});"
        "  await window.__TARNEL__.invoke('launch_wait', {id: game.id});"
        "  const start = Date.now();"
        "  while (got.length < 3000 && Date.now() - start < 60000) await new Promise(r => setTimeout(r, 20));"
        "  stop();"
        "  done({count: got.length, ordered: got.every((n, i) => n === i + 1), batches});"
        "}, e => done(String(e)));", game_dir, script, "x" * 200, timeout_ms=90000)
    shutil.rmtree(game_dir, ignore_errors=True)
    assert reply["count"] == 3000 and reply["ordered"], reply
    assert 1 <= reply["batches"] <= 300, reply


@suite.case("a listener removed while an event runs is skipped; one added waits for the next event")
def _(ctx):
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0]; const t = window.__TARNEL__; const calls = []; const stops = [];"
        "(async () => {"
        "  let changed = false;"
        "  stops.push(await t.listen('e2e-change', e => {"
        "    calls.push('A' + e.payload);"
        "    if (changed) return;"
        "    changed = true;"
        "    stops[1]();"
        "    t.listen('e2e-change', e => calls.push('D' + e.payload)).then(stop => stops.push(stop));"
        "  }));"
        "  stops.push(await t.listen('e2e-change', e => calls.push('B' + e.payload)));"
        "  stops.push(await t.listen('e2e-change', e => calls.push('C' + e.payload)));"
        "  for (const n of [1, 2]) await t.invoke('plugin:event|emit', {event: 'e2e-change', payload: n});"
        "  stops.forEach(stop => stop());"
        "  done(calls);"
        "})().catch(e => done(String(e)));")
    assert reply == ["A1", "C1", "A2", "C2", "D2"], reply


@suite.case("events sent before a command's answer reach the page before the answer")
def _(ctx):
    # Each emit answers at once, while its event would wait for the next frame's batch.
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0]; const got = []; const early = [];"
        "window.__TARNEL__.listen('e2e-order', e => got.push(e.payload)).then(async stop => {"
        "  for (let n = 0; n < 50; n++) {"
        "    await window.__TARNEL__.invoke('plugin:event|emit', {event: 'e2e-order', payload: n});"
        "    if (got.length !== n + 1) early.push(n);"
        "  }"
        "  stop();"
        "  done({early, got});"
        "}, e => done(String(e)));")
    assert reply["early"] == [] and reply["got"] == list(range(50)), reply


@suite.case("an event payload arrives as data: a \"__proto__\" key is an ordinary key")
def _(ctx):
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0]; const got = [];"
        "window.__TARNEL__.listen('e2e-proto', e => got.push(e.payload)).then(async stop => {"
        "  const payload = JSON.parse('{\"__proto__\": {\"polluted\": true}, \"a\": 1}');"
        "  await window.__TARNEL__.invoke('plugin:event|emit', {event: 'e2e-proto', payload});"
        "  while (!got.length) await new Promise(r => setTimeout(r, 20));"
        "  stop();"
        "  const p = got[0];"
        "  done(p ? {keys: Object.keys(p), own: Object.prototype.hasOwnProperty.call(p, '__proto__'),"
        "            plainPrototype: Object.getPrototypeOf(p) === Object.prototype, polluted: p.polluted === true,"
        "            inner: p['__proto__'] && p['__proto__'].polluted} : 'no event');"
        "}, e => done(String(e)));", timeout_ms=60000)
    assert reply == {"keys": ["__proto__", "a"], "own": True, "plainPrototype": True, "polluted": False,
                     "inner": True}, reply


@suite.case("page code that hooks Object.prototype or JSON later never sees the invoke key")
def _(ctx):
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0]; const seen = [];"
        "const own = Object.prototype.hasOwnProperty;"
        "const look = o => { if (o && typeof o === 'object' && own.call(o, 'key')) seen.push(String(o.key)); };"
        "const handler = window.webkit.messageHandlers.tarnel;"
        "const saved = {stringify: JSON.stringify, post: handler.postMessage};"
        "const names = ['args', 'bytes', 'cmd', 'key', 'id'];"
        "for (const name of names) {"
        "  Object.defineProperty(Object.prototype, name, {configurable: true,"
        "    set(v) { look(this); Object.defineProperty(this, name, {value: v, writable: true, enumerable: true,"
        "                                                           configurable: true}); }});"
        "}"
        "Object.defineProperty(Object.prototype, 'toJSON', {configurable: true, writable: true,"
        "  value: function () { look(this); return this; }});"
        "JSON.stringify = function (v, ...rest) { look(v); return saved.stringify(v, ...rest); };"
        "try { handler.postMessage = function (text) { seen.push('post'); return saved.post.call(handler, text); }; }"
        "catch (e) {}"
        "const restore = () => {"
        "  for (const name of [...names, 'toJSON']) delete Object.prototype[name];"
        "  JSON.stringify = saved.stringify; try { handler.postMessage = saved.post; } catch (e) {} };"
        "const t = window.__TARNEL__;"
        "Promise.all([t.invoke('launcher_platform'), t.invoke('launcher_platform', {x: 1}),"
        "             t.invoke('settings_write', new Uint8Array([1])).catch(e => 'refused')])"
        "  .then(values => { restore(); done({values, seen}); },"
        "        e => { restore(); done({error: String(e), seen}); });")
    assert reply.get("seen") == [], reply
    assert reply.get("values", [None])[:2] == ["linux", "linux"], reply


@suite.case("two async calls issued back to back are answered separately")
def _(ctx):
    reply = ctx.launcher.run_async_js(
        "const done = arguments[0]; const t = window.__TARNEL__;"
        "const settle = p => p.then(v => ({ok: true, v}), e => ({ok: false, e: String(e)}));"
        "Promise.all([settle(t.invoke('java_ensure', {major: 4000000001, preferBundled: false})),"
        "             settle(t.invoke('java_ensure', {major: '8', preferBundled: false}))]).then(done);",
        timeout_ms=30000)
    assert len(reply) == 2, reply
    first, second = reply
    assert first["ok"] is False and "invalid args" not in first["e"], first
    assert second == {"ok": False, "e": "invalid args `major` for command `java_ensure`: "
                                         "invalid type: string \"8\", expected u32"}, second


@suite.case("a page navigated elsewhere cannot reach the bridge")
def _(ctx):
    page = ctx.launcher
    page.run_js("location.href = 'http://127.0.0.1:9/elsewhere'; return null;")
    time.sleep(0.3)
    assert page.run_js("return location.origin") == "app://localhost"
    assert page.run_js("return window.open('https://example.org/') === null")
    page.navigate("about:blank")
    wait_until(lambda: page.url() == "about:blank", what="about:blank")
    assert page.run_js("return typeof window.__TARNEL__") == "undefined"
    page.run_js("window.webkit.messageHandlers.tarnel.postMessage(JSON.stringify("
                "{cmd: 'settings_write', args: {settings: 'FROM-ELSEWHERE'}, key: '', id: 1})); return null;")
    page.navigate("app://localhost/index.html")
    page.wait_for("return document.readyState === 'complete' && !!window.__TARNEL__")
    assert page.invoke("settings_read")["value"] != "FROM-ELSEWHERE"
    assert page.invoke("launcher_platform") == {"ok": True, "value": "linux"}


@suite.case("closing the window ends the process with 0 while an answer is still on its way")
def _(ctx):
    exit_file = tempfile.mktemp(prefix="tarnel-exit-")
    launcher = Launcher(ctx.build_dir, binary=os.path.join(HERE, "launcher-exit-wrapper.sh"),
                        env={"TARNEL_E2E_LAUNCHER": os.path.abspath(os.path.join(ctx.build_dir, "tarnel-launcher")),
                             "TARNEL_E2E_EXIT_FILE": exit_file})
    launcher.start()
    try:
        launcher.run_js_ending(
            "const t = window.__TARNEL__;"
            "for (let i = 0; i < 4; i++) t.invoke('java_ensure', {major: 17, preferBundled: false}).catch(() => {});"
            "setTimeout(() => t.invoke('plugin:window|close').catch(() => {}), 50); return null;")
        wait_until(lambda: os.path.exists(exit_file) and open(exit_file).read().strip(), timeout=15,
                   what="the launcher to end")
        assert open(exit_file).read().strip() == "0"
    finally:
        launcher.stop()
        if os.path.exists(exit_file):
            os.unlink(exit_file)


@suite.case("deep links: no current link for a plain start")
def _(ctx):
    assert ctx.launcher.invoke("plugin:deep-link|get_current") == {"ok": True, "value": None}


@suite.case("without a display the launcher ends with 101 and says why")
def _(ctx):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    with tempfile.TemporaryDirectory() as home:
        env.update({"HOME": home, "XDG_RUNTIME_DIR": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                    "XDG_STATE_HOME": os.path.join(home, "state")})
        with SessionBus() as bus:
            done = run_window_program([os.path.join(ctx.build_dir, "tarnel-launcher")], {**env, **bus.env},
                                      capture_output=True, text=True, timeout=patient(30))
    assert done.returncode == 101, (done.returncode, done.stderr)
    assert "error while running the Tarnel Launcher: " in done.stderr, done.stderr


@suite.case("a window suite fails the case whose page asks a name beyond loopback, naming it, and passes the "
            "one whose page asks a name of the fakes")
def _(ctx):
    with tempfile.TemporaryDirectory() as work:
        results = os.path.join(work, "beyond-loopback.xml")
        done = subprocess.run([sys.executable, os.path.join(HERE, "beyond_loopback_suite.py")],
                              env={**os.environ, "TARNEL_RESULTS": results, "TARNEL_BUILD_DIR": ctx.build_dir},
                              capture_output=True, text=True, timeout=patient(600))
        assert done.returncode == 1, done.stdout + done.stderr
        failures = {case.get("name"): case.find("failure") for case in ElementTree.parse(results).iter("testcase")}
    assert list(failures) == ["a picture from a name the fakes answer", "a picture from a name beyond loopback"], failures
    assert failures["a picture from a name the fakes answer"] is None, done.stdout
    refused = failures["a picture from a name beyond loopback"]
    assert refused is not None, done.stdout
    message = refused.get("message")
    assert message.startswith(LEFT_LOOPBACK), message
    assert set(message[len(LEFT_LOOPBACK):].split(", ")) == {"CONNECT outside.tarnel-test.invalid:443"}, message


if __name__ == "__main__":
    sys.exit(suite.main(setup=setup, teardown=teardown))
