#!/usr/bin/env python3
"""Runs every fuzz target of a build folder for a while, in parallel, and writes one JUnit case
per target. A target fails on any finding (crash, sanitizer report, broken property, timeout,
leak, memory limit); its input is kept under <build>/findings/. Prints each target's final
libFuzzer figures: executions and coverage."""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

here = os.path.dirname(os.path.abspath(__file__))


def run_target(build, name, seconds):
    work = os.path.join(build, "corpus", name)
    findings = os.path.join(build, "findings")
    os.makedirs(work, exist_ok=True)
    os.makedirs(findings, exist_ok=True)
    # A unit that runs a minute is a hang; shorter limits misfire on a loaded machine (the limit
    # is wall-clock time).
    command = [os.path.join(build, name), f"-max_total_time={seconds}", "-print_final_stats=1",
               "-timeout=60", "-rss_limit_mb=2048", "-max_len=65536",
               f"-artifact_prefix={findings}/{name}-", work, os.path.join(here, "corpus", name)]
    started = time.monotonic()
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=seconds * 4 + 120, env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1"))
        code, log = done.returncode, done.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as expired:
        code, log = -1, (expired.stdout or b"").decode("utf-8", "replace") + "\n(run did not end in time)"
    return name, code, log, time.monotonic() - started


def figures(log):
    done = re.findall(r"#(\d+)\s+DONE\s+cov: (\d+) ft: (\d+) corp: (\d+)/", log)
    executions = re.findall(r"stat::number_of_executed_units: (\d+)", log)
    if not done:
        return None
    runs, cov, ft, corpus = done[-1]
    return {"executions": executions[-1] if executions else runs, "cov": cov, "ft": ft, "corpus": corpus}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("results")
    parser.add_argument("--seconds", type=int, default=15)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    targets = sorted(f for f in os.listdir(args.build)
                     if f.endswith("_fuzz") and os.access(os.path.join(args.build, f), os.X_OK))
    suite = ET.Element("testsuite", name="fuzz", tests=str(len(targets)))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        runs = [pool.submit(run_target, args.build, name, args.seconds) for name in targets]
        for run in runs:
            name, code, log, elapsed = run.result()
            case = ET.SubElement(suite, "testcase", classname="fuzz", name=name, time=f"{elapsed:.1f}")
            stats = figures(log)
            line = (f"fuzz {name}: {stats['executions']} executions, cov {stats['cov']}, ft {stats['ft']}, "
                    f"corpus {stats['corpus']}" if stats else f"fuzz {name}: no final figures")
            if code != 0:
                failed += 1
                kept = re.findall(r"Test unit written to (\S+)", log)
                report = [l for l in log.splitlines() if re.search(r"ERROR|SUMMARY|property failed|runtime error|deadly signal", l)]
                message = f"finding (exit {code})" + (f", input kept in {kept[-1]}" if kept else "")
                ET.SubElement(case, "failure", message=message).text = "\n".join(report[:20]) + "\n\n" + log[-6000:]
                line += f"  FAILED: {message}"
            ET.SubElement(case, "system-out").text = line
            print(line, flush=True)
    suite.set("failures", str(failed))
    ET.ElementTree(suite).write(args.results, encoding="utf-8", xml_declaration=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
