#!/usr/bin/env python3
"""Download benchmark: instance_fetch through the command test driver against
curl --parallel --parallel-max 8, both fetching 2,000 x 16 KiB + 20 x 8 MiB from the same
loopback HTTPS server. Prints both wall times, the ratio and the driver's peak memory.

Usage: bench/downloads.py [BUILD_DIR]   (a -DTARNEL_TEST_HOOKS=ON build; default ./build)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HOST = "libraries.minecraft.net"
IN_FLIGHT = 8


def file_list(info):
    files = [("small", i, info["small_sha1"]) for i in range(2000)]
    files += [("big", i, info["big_sha1"]) for i in range(20)]
    return [(f"https://{HOST}/{kind}/{i}", f"files/{kind}/{i}.bin", sha1) for kind, i, sha1 in files]


def peak_memory_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_launcher(driver, info, files, scratch):
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = os.path.join(scratch, "data")
    env["HOME"] = scratch
    env["TARNEL_TEST_CONNECT_TO"] = f"{HOST}:443:127.0.0.1:{info['port']}"
    env["TARNEL_TEST_CA_FILE"] = info["ca"]
    env["TARNEL_DRIVER_MEMORY_CREDENTIALS"] = "1"
    proc = subprocess.Popen([driver], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True, bufsize=1)
    pending = list(enumerate(files))
    pending.reverse()
    outstanding = 0
    failures = []

    def send_next():
        nonlocal outstanding
        index, (url, path, sha1) = pending.pop()
        call = {"cmd": "instance_fetch", "id": index,
                "args": {"loadoutId": "bench", "artifact": {"kind": "asset", "path": path, "url": url, "sha1": sha1}}}
        proc.stdin.write(json.dumps(call) + "\n")
        proc.stdin.flush()
        outstanding += 1

    start = time.monotonic()
    while pending and outstanding < IN_FLIGHT:
        send_next()
    peak = 0
    while outstanding:
        line = proc.stdout.readline()
        if not line:
            raise SystemExit("driver ended early")
        answer = json.loads(line)
        if "id" not in answer:
            continue
        outstanding -= 1
        if not answer.get("ok"):
            failures.append(answer.get("error"))
        if pending:
            send_next()
    elapsed = time.monotonic() - start
    peak = peak_memory_kib(proc.pid)
    proc.stdin.close()
    proc.wait(timeout=60)
    if failures:
        raise SystemExit(f"{len(failures)} downloads failed, first: {failures[0]}")
    return elapsed, peak


def run_curl(info, files, scratch):
    out = os.path.join(scratch, "curl")
    config = os.path.join(scratch, "curl.cfg")
    with open(config, "w") as cfg:
        for url, path, _ in files:
            cfg.write(f'url = "{url}"\noutput = "{os.path.join(out, path)}"\n')
    command = ["curl", "--no-progress-meter", "--fail", "--create-dirs", "--parallel", "--parallel-max",
               str(IN_FLIGHT), "--cacert", info["ca"], "--connect-to", f"{HOST}:443:127.0.0.1:{info['port']}",
               "--config", config]
    start = time.monotonic()
    subprocess.run(command, check=True)
    return time.monotonic() - start


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    driver = os.path.join(build, "tests", "tarnel-test-driver")
    server_program = os.path.join(build, "tests", "instance", "bench_downloads_server")
    for program in (driver, server_program):
        if not os.path.exists(program):
            raise SystemExit(f"missing {program}: build with -DTARNEL_TEST_HOOKS=ON and the targets "
                             "tarnel-test-driver bench_downloads_server")
    server = subprocess.Popen([server_program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        info = json.loads(server.stdout.readline())
        files = file_list(info)
        scratch = tempfile.mkdtemp(prefix="tarnel-bench-")
        try:
            curl_time = run_curl(info, files, scratch)
            launcher_time, peak_kib = run_launcher(driver, info, files, scratch)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    finally:
        server.stdin.close()
        server.wait(timeout=30)
    print(f"curl --parallel-max {IN_FLIGHT}: {curl_time:.2f} s")
    print(f"instance_fetch x{IN_FLIGHT}:      {launcher_time:.2f} s")
    print(f"ratio launcher/curl: {launcher_time / curl_time:.2f} (target <= 1.25)")
    print(f"launcher peak memory: {peak_kib / 1024:.1f} MiB (target < 200)")


if __name__ == "__main__":
    main()
