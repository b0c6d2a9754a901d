#!/usr/bin/env bash
# `make test` several times in a row while a busy loop runs on every core beside it: shows that the
# suites wait for their events, not for a time. Prints, for each run, its status, how long it took,
# its last line ("N passed, N failed") and every process of the run still running after it (a
# process whose environment names TARNEL_SUITE and this checkout's build folder). The busy loops
# start before the first run and end after the last.
# Usage: bench/loaded-make-test.sh [runs, 3] [busy loops, one a core]
# With TARNEL_LOADED_CLEAN=1 each run starts from a checkout as a fresh clone has it (`git clean
# -xdff` first: no build, no node_modules). Each run's output goes to run-N.log in a folder the
# script names (TARNEL_LOADED_LOGS, a new folder under /tmp by default).
# TARNEL_TEST_ONLY="NAME ..." (read by scripts/run-tests.sh) runs only those suites each time: one
# suite under load, run after run.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
loops="${2:-$(nproc)}"
logs="${TARNEL_LOADED_LOGS:-$(mktemp -d /tmp/loaded-make-test-XXXXXX)}"
mkdir -p "$logs"
echo "output of each run: $logs/run-N.log"

busy=()
end_busy() {
  [ "${#busy[@]}" -gt 0 ] && kill "${busy[@]}" 2>/dev/null
  wait "${busy[@]}" 2>/dev/null
  busy=()
}
trap end_busy EXIT
for _ in $(seq "$loops"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
echo "$loops busy loops running; load average $(cut -d' ' -f1-3 /proc/loadavg)"

left_running() {  # the processes of this checkout's suites still running
  local proc environ
  for proc in /proc/[0-9]*; do
    environ="$({ tr '\0' '\n' < "$proc/environ"; } 2>/dev/null)" || continue
    grep -qx "TARNEL_BUILD_DIR=$root/build" <<< "$environ" && grep -q '^TARNEL_SUITE=' <<< "$environ" || continue
    echo "  ${proc#/proc/} $({ tr '\0' ' ' < "$proc/cmdline"; } 2>/dev/null)"
  done
}

failed=0
for run in $(seq "$runs"); do
  [ -n "${TARNEL_LOADED_CLEAN:-}" ] && git -C "$root" clean -xdffq
  started=$SECONDS
  make -C "$root" --no-print-directory test > "$logs/run-$run.log" 2>&1
  status=$?
  [ "$status" -eq 0 ] || failed=1
  echo "run $run: status $status in $((SECONDS - started)) s, load average $(cut -d' ' -f1-3 /proc/loadavg):" \
    "$(tail -n 1 "$logs/run-$run.log")"
  left="$(left_running)"
  if [ -n "$left" ]; then
    failed=1
    echo "  still running after run $run:"
    echo "$left"
  fi
done
end_busy
exit "$failed"
