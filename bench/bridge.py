"""Bridge benchmark: command round trips through the real launcher's bridge against the engine's
own page-to-native message round trip in a minimal WebKitGTK program (bridge_peer.cpp).

    bench/bridge.sh [build-dir] [calls per round] [rounds]

Four kinds of call, each a JSON message out and a JSON answer back, parsed by the page:
  sync     the launcher's `launcher_platform` (answered on the UI thread)
  async    the launcher's `java_ensure` with an argument it refuses in its worker task
  reply    the peer's message handler answering through the message's reply (the launcher's
           own transport, with nothing of the launcher around it)
  eval     the peer's message handler answering by evaluating a script in the page
Per call latency, p50 and p99 over every single call (not over batch averages): the page's
clock ticks in whole milliseconds, so each call starts at a tick's edge and the rest of the
answer's tick is measured by a spin loop of known speed. Then throughput with 1, 16 and 64
calls in flight, and the time from process start to the first answered call. The launcher's
and the peer's runs alternate, round after round; figures are medians (latencies: percentiles
over all calls of all rounds).
"""

import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import Launcher, SessionBus, start_window_program  # noqa: E402

PRELUDE = """
const t = window.__TARNEL__;
let peerId = 1;
const peerMessage = () => JSON.stringify({cmd: 'launcher_platform', key: 'k'.repeat(20), id: peerId++, args: {}});
const ONCE = {
  sync: () => t.invoke('launcher_platform'),
  async: () => t.invoke('java_ensure', {major: 'x', preferBundled: false}).catch(() => null),
  reply: () => window.__peer.reply(peerMessage()).then(JSON.parse),
  eval: () => window.__peer.eval(peerMessage()).then(JSON.parse),
};
"""

PER_CALL = PRELUDE + """
const [kind, count, done] = arguments;
const once = ONCE[kind];
const now = () => performance.now();
// Spins to the clock's next tick: the tick's time and the loop turns it took.
const spin = () => { const t0 = now(); let n = 0, t; while ((t = now()) === t0) n++; return [t, n]; };
(async () => {
  for (let i = 0; i < 50; i++) await once();   // warm-up
  const turns = []; let tick = Infinity;
  for (let i = 0; i < 25; i++) { const [a] = spin(); const [b, n] = spin(); turns.push(n); tick = Math.min(tick, b - a); }
  turns.sort((x, y) => x - y);
  const perTick = turns[turns.length >> 1];
  const lat = [];
  for (let i = 0; i < count; i++) {
    const [s] = spin();
    await once();
    const [e, n] = spin();
    lat.push(Math.max(0, e - s - Math.min(n / perTick, 1) * tick));
  }
  done({lat, tick});
})();
"""

# `width` lanes each make their next call as soon as their last one is answered.
IN_FLIGHT = PRELUDE + """
const [kind, count, width, done] = arguments;
const once = ONCE[kind];
(async () => {
  for (let i = 0; i < 50; i++) await once();   // warm-up
  let started = 0;
  const lane = async () => { while (started < count) { started++; await once(); } };
  const start = performance.now();
  await Promise.all(Array.from({length: width}, lane));
  done(count / ((performance.now() - start) / 1000));
})();
"""

FIRST = PRELUDE + """
const [kind, done] = arguments;
const nav = performance.getEntriesByType('navigation')[0];
const s = performance.now();
ONCE[kind]().then(() => done({origin: performance.timeOrigin, ready: nav ? nav.domContentLoadedEventEnd : 0,
                               call: performance.now() - s}));
"""

WIDTHS = (1, 16, 64)
LAUNCHER_KINDS = ("sync", "async")
PEER_KINDS = ("reply", "eval")


class Peer:
    """The minimal WebKitGTK program, driven over its standard input and output."""

    def __init__(self, binary):
        self.bus = SessionBus()
        env = dict(os.environ, WEBKIT_DISABLE_COMPOSITING_MODE="1", **self.bus.env)
        self.proc = start_window_program([binary], env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if json.loads(self.proc.stdout.readline()) != "ready":
            raise SystemExit("the peer did not start")

    def run_async_js(self, script, *args, timeout_ms=0):
        self.proc.stdin.write(json.dumps({"script": script, "args": list(args)}) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.bus.stop()


def process_start_epoch_ms(pid):
    """When `pid` started, on the page's clock (ms since the epoch), to a clock tick."""
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    age = time.clock_gettime(time.CLOCK_BOOTTIME) - start_ticks / os.sysconf("SC_CLK_TCK")
    return (time.time() - age) * 1000


def launcher_pid(driver_pid):
    out = subprocess.run(["pgrep", "-P", str(driver_pid)], capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def to_first_call(pid, first):
    """Process start to the page's first answered call: to DOMContentLoaded, plus one round trip."""
    return first["origin"] + first["ready"] - process_start_epoch_ms(pid) + first["call"]


def percentile(values, q):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * q))]


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    peer_binary = sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    latencies = {kind: [] for kind in LAUNCHER_KINDS + PEER_KINDS}
    throughput = {(kind, width): [] for kind in LAUNCHER_KINDS + PEER_KINDS for width in WIDTHS}
    starts = {"launcher": [], "peer": []}
    tick = None
    for r in range(rounds):
        # A fresh launcher and peer each round, started one after the other, alternating first.
        order = ("launcher", "peer") if r % 2 == 0 else ("peer", "launcher")
        hosts = {}
        try:
            for side in order:
                if side == "launcher":
                    page = Launcher(build)
                    page.start()
                    hosts[side] = page
                    pid = launcher_pid(page.driver.pid)
                    starts[side].append(to_first_call(pid, page.run_async_js(FIRST, "sync")))
                else:
                    peer = Peer(peer_binary)
                    hosts[side] = peer
                    starts[side].append(to_first_call(peer.proc.pid, peer.run_async_js(FIRST, "reply")))
            pairs = list(zip(LAUNCHER_KINDS, PEER_KINDS))
            for launcher_kind, peer_kind in pairs:
                for side in order:
                    host, kind = (hosts["launcher"], launcher_kind) if side == "launcher" else (hosts["peer"], peer_kind)
                    result = host.run_async_js(PER_CALL, kind, count, timeout_ms=300000)
                    latencies[kind] += result["lat"]
                    tick = result["tick"]
            for width in WIDTHS:
                for launcher_kind, peer_kind in pairs:
                    for side in order:
                        host, kind = (hosts["launcher"], launcher_kind) if side == "launcher" else (hosts["peer"], peer_kind)
                        throughput[(kind, width)].append(
                            host.run_async_js(IN_FLIGHT, kind, count * 2, width, timeout_ms=300000))
        finally:
            if "launcher" in hosts:
                hosts["launcher"].stop()
            if "peer" in hosts:
                hosts["peer"].close()

    p = {kind: (percentile(v, 0.5), percentile(v, 0.99)) for kind, v in latencies.items()}
    rate = {key: statistics.median(v) for key, v in throughput.items()}
    print(f"{rounds} rounds x {count} calls a kind, alternated; page clock tick {tick} ms; load {os.getloadavg()[0]:.1f}")
    print(f"{'per call':<34}{'p50 ms':>8}{'p99 ms':>8}" + "".join(f"{f'{w} in flight /s':>17}" for w in WIDTHS))
    labels = {"sync": "launcher sync command", "async": "launcher async command",
              "reply": "engine: message reply", "eval": "engine: message + evaluate"}
    for kind in LAUNCHER_KINDS + PEER_KINDS:
        print(f"{labels[kind]:<34}{p[kind][0]:>8.3f}{p[kind][1]:>8.3f}" + "".join(f"{rate[(kind, w)]:>17.0f}" for w in WIDTHS))
    print("\nratios launcher / engine (latency: lower is better; calls/s: higher is better)")
    for launcher_kind in LAUNCHER_KINDS:
        for peer_kind in PEER_KINDS:
            print(f"  {launcher_kind:>5} / {peer_kind:<5}  p50 {p[launcher_kind][0] / p[peer_kind][0]:.2f}x"
                  f"  p99 {p[launcher_kind][1] / p[peer_kind][1]:.2f}x  " +
                  "  ".join(f"{w} in flight {rate[(launcher_kind, w)] / rate[(peer_kind, w)]:.2f}x" for w in WIDTHS))
    launcher_start, peer_start = statistics.median(starts["launcher"]), statistics.median(starts["peer"])
    print(f"\nprocess start -> first answered call: launcher {launcher_start:.0f} ms, peer {peer_start:.0f} ms,"
          f" ratio {launcher_start / peer_start:.2f}x")


if __name__ == "__main__":
    main()
