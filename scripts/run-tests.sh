#!/usr/bin/env bash
# Runs every suite of scripts/test-suites.txt (and every tests/e2e/run-NAME.sh it does not list),
# TARNEL_TEST_JOBS of them at once (10 by default: several of them mostly wait), and ends with one
# line "N passed, N failed" that counts every test that ran. Each suite writes its JUnit XML to
# <build>/test-results/NAME.xml and its output to NAME.log there; the output of a suite with a
# failure is shown when it ends. A process a suite leaves running is ended when the suite ends,
# and the suite fails, naming it (tests/e2e/leftovers.py); so does a suite whose check for them
# failed, naming what the check printed.
# Usage: run-tests.sh <build folder> [build command...]. With a build command (`make test` gives
# `make backend`), the suites that need only the sources start first and the command builds the
# test-hook build beside them, filling the processor where the build alone leaves it idle; the
# other suites start once it has built.
# TARNEL_TEST_ONLY="ctest lint" runs only the suites named.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "${1:-build}"
build="$(cd "${1:-build}" && pwd)"
shift $(($# > 0 ? 1 : 0))
build_command=("$@")
results="$build/test-results"
rm -rf "$results" && mkdir -p "$results"
jobs="${TARNEL_TEST_JOBS:-10}"
# Marks every process of this run (beside TARNEL_SUITE), so that the look for a suite's leftovers
# never takes a process of another run on the machine.
run_id="${HOSTNAME:-host}-$$-$(date +%s%N)"
# Vitest and the end-to-end suites' node steps run with the Node the front end was built with.
source "$root/scripts/node-env.sh"
ensure_node || true
junit() { python3 "$root/tests/e2e/junit.py" "$@"; }

# -- the table ------------------------------------------------------------------------------------
names=()
declare -A kind_of=() limit_of=() needs_of=()
default_limit=1200
while read -r name kind limit needs; do
  case "$name" in ''|'#'*) continue ;; '*') default_limit="$limit"; continue ;; esac
  names+=("$name"); kind_of[$name]="$kind"; limit_of[$name]="$limit"; needs_of[$name]="${needs:-build}"
done < "$root/scripts/test-suites.txt"
for script in "$root"/tests/e2e/run-*.sh; do
  name="$(basename "$script" .sh)"; name="${name#run-}"
  [ -n "${kind_of[$name]:-}" ] && continue
  names+=("$name"); kind_of[$name]=e2e; limit_of[$name]="$default_limit"; needs_of[$name]=build
done
if [ -n "${TARNEL_TEST_ONLY:-}" ]; then
  wanted=()
  for name in "${names[@]}"; do [[ " $TARNEL_TEST_ONLY " == *" $name "* ]] && wanted+=("$name"); done
  names=("${wanted[@]}")
fi

# -- one suite ------------------------------------------------------------------------------------
run_suite() {  # name: runs it within its limit; a suite that ran out of time or wrote no results fails
  local name="$1" kind="${kind_of[$1]}" limit="${limit_of[$1]}"
  local xml="$results/$name.xml" log="$results/$name.log" command
  case "$kind" in
    ctest) command=(bash -c 'cd "$1" && exec ctest --output-on-failure -j "$(nproc)" --timeout 600 --output-junit "$2"'
                    ctest "$build" "$xml") ;;
    vitest) command=(bash -c 'cd "$1/frontend" && exec npx vitest run --reporter=default --reporter=junit --outputFile.junit="$2"'
                     vitest "$root" "$xml") ;;
    e2e) command=(env TARNEL_BUILD_DIR="$build" TARNEL_RESULTS="$xml" bash "$root/tests/e2e/run-$name.sh") ;;
    *) echo "unknown kind $kind of suite $name" > "$log"; return ;;
  esac
  # timeout signals the suite's whole process group: a display, a browser or a game ends with it,
  # and it passes on the TERM of a run that is being stopped.
  # TARNEL_SUITE names the suite in the environment of every process it starts, so that a look at
  # the machine can tell which suite a process belongs to after its parent is gone, and the runner
  # can end what the suite left running.
  TARNEL_SUITE="$name" TARNEL_TEST_RUN="$run_id" TARNEL_BUILD_DIR="$build" timeout --kill-after=30 "$limit" "${command[@]}" > "$log" 2>&1 < /dev/null &
  local limited=$!
  trap 'kill -TERM "$limited" 2>/dev/null' TERM
  wait "$limited"
  local status=$?
  cpu_seconds_of_children > "$results/$name.cpu"
  leftovers "$name" "$results/$name.left.xml" >> "$log"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    junit write "$results/$name.limit.xml" "$name" "the suite ends within its limit of $limit s" \
      "stopped after $limit s" >> "$log"
  elif [ ! -s "$xml" ]; then
    junit write "$results/$name.limit.xml" "$name" "the suite writes its results" \
      "it ended with $status and wrote no $xml" >> "$log"
  elif [ "$status" -ne 0 ] && [ "$(junit count "$xml" | cut -d' ' -f2)" -eq 0 ]; then
    # A runner can end in error with files it never ran, and report only those it did (Vitest
    # when a worker does not start in time): the run fails, whatever its results say.
    junit write "$results/$name.limit.xml" "$name" "the suite ends with status 0" \
      "it ended with $status, and its results name no failure: see $log" >> "$log"
  fi
}

# name, xml: ends what the suite left running (tests/e2e/leftovers.py), with a failed row that
# names each one. A check that could not look (it failed, or ended without its closing line) is no
# proof that nothing was left: that row fails too, naming what the check printed.
leftovers() {
  local name="$1" xml="$2" errors="$results/.leftovers.$1.err" printed status closing why said
  printed="$(python3 "$root/tests/e2e/leftovers.py" "$name" "$run_id" 2> "$errors")"
  status=$?
  closing="${printed##*$'\n'}"
  if [ "$status" -eq 0 ] && [[ "$closing" =~ ^leftovers:\ [0-9]+\ ended$ ]]; then
    printed="$(sed '$d' <<< "$printed")"
    [ -n "$printed" ] && junit write "$xml" "$name" "the suite leaves no process running" \
      "the runner had to end: $(sed 's/^/pid /' <<< "$printed" | paste -sd ';' | sed 's/;/; /g')"
  else
    why="status $status"
    [[ "$closing" =~ ^leftovers: ]] || why+=" and no closing line"
    said="$(cat <(echo "$printed") "$errors" | sed '/^$/d' | tail -n 12 | paste -sd ';' | sed 's/;/; /g')"
    junit write "$xml" "$name" "the suite leaves no process running" \
      "the leftover check failed: it ended with $why, printing: ${said:-nothing}"
  fi
  rm -f "$errors"
  return 0
}

cpu_seconds_of_children() {  # user + system seconds of this shell's finished children
  local user system
  times > "$results/.times.$BASHPID"  # a builtin with a redirection: no subshell of its own
  { read -r _; read -r user system; } < "$results/.times.$BASHPID"
  rm -f "$results/.times.$BASHPID"
  python3 -c 'import re,sys
def seconds(t):
    m, s = re.fullmatch(r"(\d+)m([\d.]+)s", t).groups()
    return int(m) * 60 + float(s)
print(round(seconds(sys.argv[1]) + seconds(sys.argv[2])))' "$user" "$system"
}

counts_of() {  # name: "passed failed" over the suite's result files
  local passed=0 failed=0 p f file
  for file in "$results/$1.xml" "$results/$1.limit.xml" "$results/$1.left.xml"; do
    [ -e "$file" ] || continue
    read -r p f < <(junit count "$file")
    passed=$((passed + p)) failed=$((failed + f))
  done
  echo "$passed $failed"
}

# -- the run --------------------------------------------------------------------------------------
declare -A running=() started=()
trap 'for pid in "${!running[@]}"; do kill -TERM "$pid" 2>/dev/null; done' EXIT
passed=0 failed=0 run_started=$SECONDS
summary=()
# Each suite says its name and the time on this pipe when it ends. `wait -n` would miss a suite
# that ends while the runner itself runs a command in the foreground (the build, a count): bash
# then drops it from its job table, and the runner would wait for it for ever.
ended="$results/.ended"
mkfifo "$ended"
exec 8<>"$ended"  # held open for reading and writing: a read waits for a line, never for EOF

finish_one() {
  local pid name ended_at seconds p f cpu
  read -r name ended_at <&8
  for pid in "${!running[@]}"; do [ "${running[$pid]}" = "$name" ] && break; done
  wait "$pid" 2>/dev/null
  unset "running[$pid]"
  seconds=$((ended_at - started[$name]))
  read -r p f < <(counts_of "$name")
  passed=$((passed + p)) failed=$((failed + f))
  cpu="$(cat "$results/$name.cpu" 2>/dev/null || echo 0)"
  summary+=("$(printf '%-16s %5d s  %6d s of CPU  %4d passed, %d failed' "$name" "$seconds" "$cpu" "$p" "$f")")
  echo "== $name: $p passed, $f failed in $seconds s (log: $results/$name.log)"
  if [ "$f" -gt 0 ]; then
    echo "---- $name: the last 200 lines of its output"
    tail -n 200 "$results/$name.log"
    echo "----"
  fi
}

start_suite() {  # name
  local name="$1"
  while [ "${#running[@]}" -ge "$jobs" ]; do finish_one; done
  echo "== start $name (${kind_of[$name]}, limit ${limit_of[$name]} s) at $((SECONDS - run_started)) s"
  started[$name]=$SECONDS
  { run_suite "$name" 8>&-; echo "$name $SECONDS" >&8; } &
  running[$!]="$name"
}

if [ "${#build_command[@]}" -gt 0 ]; then
  for name in "${names[@]}"; do [ "${needs_of[$name]}" = sources ] && start_suite "$name"; done
  if ! "${build_command[@]}"; then
    echo "== the build failed: $(printf '%q ' "${build_command[@]}")"
    exit 1
  fi
  echo "== built in $((SECONDS - run_started)) s"
fi
for name in "${names[@]}"; do
  [ "${#build_command[@]}" -gt 0 ] && [ "${needs_of[$name]}" = sources ] && continue
  start_suite "$name"
done
while [ "${#running[@]}" -gt 0 ]; do finish_one; done
trap - EXIT

total_cpu="$(cat "$results"/*.cpu 2>/dev/null | awk '{s += $1} END {print s + 0}')"
echo "== time of each suite (whole run $((SECONDS - run_started)) s, $total_cpu s of CPU)"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
