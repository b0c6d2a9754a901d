"""Bridge benchmark: command round trips through the real launcher's bridge, beside the same
page's round trip of a same-origin fetch of a small embedded file, as ratios.

    bench/bridge.sh [build-dir] [calls]

Prints calls per second, median and 99th-percentile latency for a sync command
(launcher_platform), an async command answered from its worker task (java_ensure with an
argument it refuses before any work) and fetch("/index.html"), one call at a time and then with
16 and 64 calls in flight; then the time from process start
to the page's first answered call, beside the time to its first answered fetch.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import Launcher  # noqa: E402

LOOP = """
const [kind, count, done] = arguments;
const t = window.__TARNEL__;
const once = {
  sync: () => t.invoke('launcher_platform'),
  async: () => t.invoke('java_ensure', {major: 'x', preferBundled: false}).catch(() => null),
  fetch: () => fetch('/index.html').then(r => r.text()),
}[kind];
(async () => {
  for (let i = 0; i < 50; i++) await once();   // warm-up
  // The page's clock is coarse (about 1 ms), so latency is taken over batches of sequential calls.
  const batch = 20, lat = [];
  const start = performance.now();
  for (let i = 0; i < count; i += batch) {
    const s = performance.now();
    for (let j = 0; j < batch; j++) await once();
    lat.push((performance.now() - s) / batch);
  }
  const total = performance.now() - start;
  lat.sort((a, b) => a - b);
  const n = lat.length;
  done({perSecond: (n * batch) / (total / 1000), median: lat[Math.floor(n / 2)],
        p99: lat[Math.min(n - 1, Math.floor(n * 0.99))]});
})();
"""

# Throughput with several calls in flight: `width` lanes each make their next call as soon as
# their last one is answered, until `count` calls are answered in all.
CONCURRENT = """
const [kind, count, width, done] = arguments;
const t = window.__TARNEL__;
const once = {
  sync: () => t.invoke('launcher_platform'),
  async: () => t.invoke('java_ensure', {major: 'x', preferBundled: false}).catch(() => null),
  fetch: () => fetch('/index.html').then(r => r.text()),
}[kind];
(async () => {
  for (let i = 0; i < 50; i++) await once();   // warm-up
  let started = 0;
  const lane = async () => { while (started < count) { started++; await once(); } };
  const start = performance.now();
  await Promise.all(Array.from({length: width}, lane));
  done({perSecond: count / ((performance.now() - start) / 1000)});
})();
"""

FIRST = """
const done = arguments[0];
const nav = performance.getEntriesByType('navigation')[0];
const t = window.__TARNEL__;
const s1 = performance.now();
t.invoke('launcher_platform').then(() => {
  const call = performance.now() - s1;
  const s2 = performance.now();
  fetch('/index.html').then(r => r.text()).then(() => {
    done({origin: performance.timeOrigin, ready: nav ? nav.domContentLoadedEventEnd : 0,
          call, fetch: performance.now() - s2});
  });
});
"""


WIDTHS = (16, 64)


def process_start_epoch_ms(pid):
    with open(f"/proc/{pid}/stat") as f:
        start_ticks = int(f.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/stat") as f:
        boot = next(int(line.split()[1]) for line in f if line.startswith("btime"))
    return (boot + start_ticks / os.sysconf("SC_CLK_TCK")) * 1000


def launcher_pid(driver_pid):
    out = subprocess.run(["pgrep", "-P", str(driver_pid)], capture_output=True, text=True).stdout.split()
    return int(out[0]) if out else None


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    with Launcher(build) as page:
        pid = launcher_pid(page.driver.pid)
        first = page.run_async_js(FIRST)
        results = {kind: page.run_async_js(LOOP, kind, count, timeout_ms=120000) for kind in ("fetch", "sync", "async")}
        in_flight = {(kind, width): page.run_async_js(CONCURRENT, kind, count, width, timeout_ms=120000)
                     for width in WIDTHS for kind in ("fetch", "sync", "async")}
    base = results["fetch"]
    print(f"{'':24}{'calls/s':>10}{'median ms':>11}{'p99 ms':>9}   ratio to fetch (calls/s, median)")
    for kind, label in (("fetch", "fetch /index.html"), ("sync", "sync command"), ("async", "async command")):
        r = results[kind]
        print(f"{label:24}{r['perSecond']:>10.0f}{r['median']:>11.3f}{r['p99']:>9.3f}"
              f"   {r['perSecond'] / base['perSecond']:.2f}x, {r['median'] / base['median']:.2f}x")
    print(f"\nthroughput with calls in flight (calls/s; ratio to fetch at the same width)")
    for width in WIDTHS:
        base_in = in_flight[("fetch", width)]["perSecond"]
        row = "   ".join(f"{kind} {in_flight[(kind, width)]['perSecond']:>7.0f} "
                       f"({in_flight[(kind, width)]['perSecond'] / base_in:.2f}x)" for kind in ("fetch", "sync", "async"))
        print(f"  {width:>3} in flight: {row}")
    print()
    if pid:
        # The page makes its first call when its module runs (by DOMContentLoaded): process start
        # to navigation start, to DOMContentLoaded, plus one fresh round trip.
        to_ready = first["origin"] + first["ready"] - process_start_epoch_ms(pid)
        call = to_ready + first["call"]
        fetched = to_ready + first["fetch"]
        print(f"process start -> page navigation start {first['origin'] - process_start_epoch_ms(pid):8.0f} ms")
        print(f"process start -> first answered call   {call:8.0f} ms (target < 1000)")
        print(f"process start -> first answered fetch  {fetched:8.0f} ms   ratio {call / fetched:.2f}x")
    sync = results["sync"]
    print(f"targets: sync median < 0.5 ms: {'met' if sync['median'] < 0.5 else 'missed'}; "
          f">= 5000 calls/s one at a time: {'met' if sync['perSecond'] >= 5000 else 'missed'}, "
          f"64 in flight: {'met' if in_flight[('sync', 64)]['perSecond'] >= 5000 else 'missed'}")


if __name__ == "__main__":
    main()
