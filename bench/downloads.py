#!/usr/bin/env python3
"""Download benchmark: `instance_fetch` through the command test driver (the launcher's real
command table, runtime and HTTPS client) against `curl --parallel --parallel-max 8` followed by
`sha1sum -c` over what it fetched (the launcher checks every body's SHA-1, so the peer does the same
work), both fetching the same distinct files of realistic sizes (3,500 of 1-100 KB and 60 of
0.1-20 MB by default) from the same loopback HTTPS server.

The launcher runs with 8, 64 and all calls in flight; each of its runs is paired with a run of
curl --parallel-max 8 (the peer the launcher must keep pace with) and one of curl with as many
transfers as the launcher has calls in flight (at most curl's 300), in alternating order, and the
whole set is repeated. Both clocks start before the process starts and stop when it has ended.
CPU time (user + system) and peak memory (maximum resident set) are each process's own, from
wait4; the peer's are curl's and sha1sum's added. Prints medians over the rounds and the ratios.

Usage: bench/downloads.py [BUILD_DIR] [ROUNDS] [SMALL BIG]
       (a -DTARNEL_TEST_HOOKS=ON build with tarnel-test-driver and bench_downloads_server)
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HOST = "libraries.minecraft.net"
PEER_WIDTH = 8
CURL_MAX_PARALLEL = 300


def timed_run(argv, env=None, stdin=None, feed=None, on_line=None):
    """Runs a process to its end: wall seconds (from before the start), CPU seconds, peak KiB."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=subprocess.PIPE if on_line else subprocess.DEVNULL,
                            text=True, bufsize=1)
    writer = threading.Thread(target=feed, args=(proc,)) if feed else None
    if writer:
        writer.start()
    if on_line:
        for line in proc.stdout:
            on_line(proc, line)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if writer:
        writer.join()
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, proc.returncode


def run_launcher(driver, server, files, folder, width):
    env = dict(os.environ)
    env.update({"XDG_DATA_HOME": os.path.join(folder, "data"), "HOME": folder,
                "TARNEL_TEST_CONNECT_TO": f"{HOST}:443:127.0.0.1:{server['port']}",
                "TARNEL_TEST_CA_FILE": server["ca"], "TARNEL_DRIVER_MEMORY_CREDENTIALS": "1"})
    calls = [json.dumps({"cmd": "instance_fetch", "id": i,
                         "args": {"loadoutId": "bench", "artifact": {
                             "kind": "asset", "path": "files" + f["path"] + ".bin",
                             "url": f"https://{HOST}{f['path']}", "sha1": f["sha1"]}}}) + "\n"
             for i, f in enumerate(files)]
    # The page's side: `width` calls in flight, the next sent as soon as one is answered; the
    # input closes after the last call, and the driver ends once every answer is out.
    sent = threading.Semaphore(width)
    failures = []

    def feed(proc):
        for call in calls:
            sent.acquire()
            proc.stdin.write(call)
            proc.stdin.flush()
        proc.stdin.close()

    def on_line(_, line):
        answer = json.loads(line)
        if "id" in answer:
            if not answer.get("ok"):
                failures.append(answer.get("error"))
            sent.release()

    result = timed_run([driver], env=env, stdin=subprocess.PIPE, feed=feed, on_line=on_line)
    if failures or result[3] != 0:
        raise SystemExit(f"launcher run failed ({len(failures)} downloads), first: {failures[:1]}")
    return result[:3]


def run_curl(server, files, folder, width):
    config = os.path.join(folder, "curl.cfg")
    with open(config, "w") as cfg:
        for f in files:
            cfg.write(f'url = "https://{HOST}{f["path"]}"\noutput = "{folder}/files{f["path"]}.bin"\n')
    argv = ["curl", "--no-progress-meter", "--fail", "--create-dirs", "--parallel", "--parallel-max",
            str(min(width, CURL_MAX_PARALLEL)), "--cacert", server["ca"],
            "--connect-to", f"{HOST}:443:127.0.0.1:{server['port']}", "--config", config]
    result = timed_run(argv)
    if result[3] != 0:
        raise SystemExit("curl failed")
    # The launcher checks every body's SHA-1: the peer does the same work with sha1sum -c.
    sums = os.path.join(folder, "files.sha1")
    with open(sums, "w") as listing:
        for f in files:
            listing.write(f"{f['sha1']}  {folder}/files{f['path']}.bin\n")
    check = timed_run(["sha1sum", "--check", "--quiet", sums])
    if check[3] != 0:
        raise SystemExit("sha1sum -c failed")
    return result[0] + check[0], result[1] + check[1], max(result[2], check[2])


def median(values):
    return statistics.median(values)


def paired(ours, theirs, index):
    """The median of the per-round ratios of field `index`, with their min-max."""
    ratios = [a[index] / b[index] for a, b in zip(ours, theirs)]
    return f"{median(ratios):.2f}x ({min(ratios):.2f}-{max(ratios):.2f})"


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    small, big = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else ("3500", "60")
    driver = os.path.join(build, "tests", "tarnel-test-driver")
    server_program = os.path.join(build, "tests", "instance", "bench_downloads_server")
    for program in (driver, server_program):
        if not os.path.exists(program):
            raise SystemExit(f"missing {program}: build with -DTARNEL_TEST_HOOKS=ON (make backend)")
    scratch = tempfile.mkdtemp(prefix="tarnel-bench-")
    load_start = os.getloadavg()[0]
    list_file = os.path.join(scratch, "files.json")
    server_proc = subprocess.Popen([server_program, small, big, list_file], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
    try:
        server = json.loads(server_proc.stdout.readline())
        files = json.load(open(list_file))
        total = sum(f["size"] for f in files)
        widths = [("8", 8), ("64", 64), ("all", len(files))]
        runs = {}  # (tool, width label) -> [(wall, cpu, peak)]

        def one(tool, label, width, fn, *args):
            folder = tempfile.mkdtemp(dir=scratch)
            try:
                runs.setdefault((tool, label), []).append(fn(*args, folder, width))
            finally:
                shutil.rmtree(folder, ignore_errors=True)

        for r in range(rounds):
            for label, width in widths:
                order = [("curl8", PEER_WIDTH, run_curl, server, files),
                         ("launcher", width, run_launcher, driver, server, files),
                         ("curlW", width, run_curl, server, files)]
                if (r + widths.index((label, width))) % 2:
                    order.reverse()
                for tool, w, fn, *args in order:
                    one(tool, label, w, fn, *args)
    finally:
        server_proc.stdin.close()
        server_proc.wait(timeout=30)
        shutil.rmtree(scratch, ignore_errors=True)

    print(f"{len(files)} files, {total / 1e6:.0f} MB, {rounds} rounds alternated; medians, ratios the median of the"
          f" per-round ratios (min-max); load {load_start:.1f} at the start, {os.getloadavg()[0]:.1f} at the end")
    print(f"{'in flight':>10} {'tool':<28}{'wall s':>8}{'CPU s':>8}{'peak MB':>9}"
          f"   launcher / curl-8: wall, CPU   launcher / curl-same: wall")
    for label, width in widths:
        c8, lw, cw = (runs[(t, label)] for t in ("curl8", "launcher", "curlW"))
        med = lambda rows, i: median([row[i] for row in rows])  # noqa: E731
        names = {"curl8": f"curl --parallel-max {PEER_WIDTH}", "curlW": f"curl --parallel-max {min(width, CURL_MAX_PARALLEL)} (same)",
                 "launcher": f"instance_fetch x{width}"}
        for tool, rows in (("curl8", c8), ("launcher", lw), ("curlW", cw)):
            line = f"{label:>10} {names[tool]:<28}{med(rows, 0):>8.2f}{med(rows, 1):>8.2f}{max(r[2] for r in rows) / 1024:>9.1f}"
            if tool == "launcher":
                line += (f"   {paired(lw, c8, 0)}, {paired(lw, c8, 1)}   {paired(lw, cw, 0)}")
            print(line)
    print("targets: wall within 1.1x of curl --parallel-max 8, CPU within 2x, launcher peak memory < 64 MB")
    for label, _ in widths:
        c8, lw = runs[("curl8", label)], runs[("launcher", label)]
        wall = median([r[0] for r in lw]) / median([r[0] for r in c8])
        cpu = median([r[1] for r in lw]) / median([r[1] for r in c8])
        peak = max(r[2] for r in lw) / 1024
        print(f"  {label:>3} in flight: wall {'met' if wall <= 1.1 else 'missed'}, CPU {'met' if cpu <= 2 else 'missed'},"
              f" memory {'met' if peak < 64 else 'missed'}")


if __name__ == "__main__":
    main()
