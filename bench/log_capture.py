"""Log capture benchmark: a game printing many realistic lines (1,000,000 by default, one write per
line, 80-200 bytes with quotes, tabs and non-ASCII text) through the launcher, against the same
game drained by `cat > /dev/null`.

    bench/log_capture.sh [build dir] [lines] [rounds]

Three ways, alternated and repeated:
  pipe     game | cat > /dev/null, timed from before the shell starts to its end
  driver   the command test driver (the launcher's command table, capture and events, standard
           output as the page): from before its process starts until it has printed every line's
           event and the game's exit code, and has ended
  window   the real launcher's window showing the playing screen ("?kit=playing", a test-hook
           build) with its console open: from the page's launch_spawn call until the console
           shows the game's last line and the game has ended; the page's frames are counted
The driver checks that every line arrived in order and that launch_log_tail ends with the last
line; every way checks that the game's log file holds every line. For the window, the web process's resident memory
before the first game, its peak during the games and after each game (1 s and 10 s after), and
the CPU of the launcher (UI) and web processes while a game prints 10,000 lines a second.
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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from webdriver import Launcher  # noqa: E402

PACED_RATE = 10000
PACED_SECONDS = 10

# The real playing screen ("?kit=playing") with its console open: the page starts the game through
# launch_spawn, opens the console and waits until the console's last line is the game's last and
# the game has ended; the frames the page drew meanwhile are counted.
CONSOLE_GAME = """
const [writer, lines, rate, gameDir, done] = arguments;
const lastLine = ' line ' + lines;
let frames = 0, running = true;
const tick = () => { frames++; if (running) requestAnimationFrame(tick); };
const until = (test) => new Promise((resolve) => {
  const look = () => (test() ? resolve() : setTimeout(look, 20));
  look();
});
(async () => {
  const start = performance.now();
  requestAnimationFrame(tick);
  await window.__kitStartGame({javaPath: writer, mainClass: String(lines), gameArgs: [String(rate)], gameDir});
  const button = () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'View logs');
  await until(button);
  button().click();
  const last = () => document.querySelector('.log-lines')?.lastElementChild?.textContent ?? '';
  await until(() => document.querySelector('.session-chip')?.textContent.trim() === 'Not running');
  // the game has ended: its last line follows, unless the way to the page dropped it
  let seen = last(), since = performance.now();
  await until(() => {
    if (last() !== seen) [seen, since] = [last(), performance.now()];
    return seen.endsWith(lastLine) || performance.now() - since > 3000;
  });
  const complete = seen.endsWith(lastLine);
  const elapsed = (performance.now() - start) / 1000 - (complete ? 0 : 3);
  running = false;
  const shown = document.querySelectorAll('.log-line').length;
  done({elapsed, frames, shown, complete, lastShown: seen});
})().catch((e) => done({error: String(e)}));
"""


def is_last_line(line, lines):
    return line.endswith(f" line {lines}")


def check_log_file(game_dir, lines):
    path = os.path.join(game_dir, "logs", "tarnel-launcher.log")
    with open(path, "rb") as f:
        data = f.read()
    count = data.count(b"\n")
    assert count == lines, f"log file holds {count} lines, not {lines}"
    assert is_last_line(data.rstrip(b"\n").rsplit(b"\n", 1)[-1].decode(), lines), "log file's last line"


def run_pipe(writer, lines):
    start = time.monotonic()
    subprocess.run(["/bin/sh", "-c", '"$0" "$1" | cat > /dev/null', writer, str(lines)], check=True)
    return time.monotonic() - start


def run_driver(build, writer, lines, scratch):
    home = tempfile.mkdtemp(dir=scratch)
    game_dir = os.path.join(home, "game")
    os.makedirs(game_dir)
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), TARNEL_DRIVER_MEMORY_CREDENTIALS="1")
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(build, "tests", "tarnel-test-driver")], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, env=env, text=True, bufsize=1 << 16)

    def call(cmd, args, call_id):
        proc.stdin.write(json.dumps({"cmd": cmd, "args": args, "id": call_id}) + "\n")
        proc.stdin.flush()

    call("launch_spawn", {"spec": {"javaPath": writer, "mainClass": str(lines), "gameDir": game_dir}}, 1)
    count, next_n, ordered, code, tail = 0, 1, True, None, None
    for text in proc.stdout:
        if text.startswith('{"event"'):
            # {"event":"launch-log","payload":{"id":1,"line":"... line N","stream":"stdout"}}
            n = int(text.rsplit(" line ", 1)[1].split('"', 1)[0])
            ordered = ordered and n == next_n
            next_n = n + 1
            count += 1
            continue
        answer = json.loads(text)
        if answer["id"] == 1:
            launch_id = answer["value"]["id"]
            call("launch_wait", {"id": launch_id}, 2)
        elif answer["id"] == 2:
            code = answer["value"]
            call("launch_log_tail", {"id": launch_id}, 3)
            proc.stdin.close()
        elif answer["id"] == 3:
            tail = answer["value"]
    proc.wait()
    elapsed = time.monotonic() - start
    assert code == 0 and count == lines and ordered, (code, count, ordered)
    assert tail and is_last_line(tail[-1], lines) and len(tail) == 1000, "launch_log_tail"
    check_log_file(game_dir, lines)
    shutil.rmtree(home, ignore_errors=True)
    return elapsed


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Sampler:
    """The web process's resident memory every 100 ms, while a game runs."""

    def __init__(self, pid):
        self.pid, self.peak, self.running = pid, 0.0, True
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while self.running:
            self.peak = max(self.peak, rss_mb(self.pid))
            time.sleep(0.1)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def run_window(page, writer, lines, rate, scratch):
    """Seconds from the page's launch_spawn until its console shows the last line of the ended game,
    and the frames the page drew meanwhile."""
    game_dir = tempfile.mkdtemp(dir=scratch)
    page.reload_with("kit=playing&os=gnome")
    page.wait_for("return !!window.__kitStartGame")
    result = page.run_async_js(CONSOLE_GAME, writer, lines, rate, game_dir, timeout_ms=900000)
    assert "error" not in result, result
    if not result["complete"]:
        print(f"  the console's last line is not the game's: {result['lastShown'][-60:]!r}", flush=True)
    check_log_file(game_dir, lines)
    shutil.rmtree(game_dir, ignore_errors=True)
    return result["elapsed"], result["frames"]


def spread(values):
    return f"{statistics.median(values):.2f}x ({min(values):.2f}-{max(values):.2f})"


def main():
    build, scratch, lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    writer = os.path.join(scratch, "writer")
    times = {"pipe": [], "driver": [], "window": []}
    fps, memory, busy = [], {"after 1 s": [], "after 10 s": []}, {"ui": [], "web": []}
    load_start = os.getloadavg()[0]
    with Launcher(build) as page:
        ui = int(subprocess.run(["pgrep", "-P", str(page.driver.pid)], capture_output=True, text=True).stdout.split()[0])
        page.reload_with("kit=playing&os=gnome")
        web = next(p for p in children(ui) if comm(p).startswith("WebKitWebProc"))
        time.sleep(2)
        before = rss_mb(web)
        sampler = Sampler(web)
        for r in range(rounds):
            order = ["pipe", "driver", "window"]
            if r % 2:
                order.reverse()
            for way in order:
                if way == "pipe":
                    times[way].append(run_pipe(writer, lines))
                elif way == "driver":
                    times[way].append(run_driver(build, writer, lines, scratch))
                else:
                    cpu = cpu_seconds(ui), cpu_seconds(web)
                    elapsed, frames = run_window(page, writer, lines, 0, scratch)
                    times[way].append(elapsed)
                    fps.append(frames / elapsed)
                    busy["ui"].append((cpu_seconds(ui) - cpu[0]) / elapsed)
                    busy["web"].append((cpu_seconds(web) - cpu[1]) / elapsed)
                    time.sleep(1)
                    memory["after 1 s"].append(rss_mb(web))
                    time.sleep(9)
                    memory["after 10 s"].append(rss_mb(web))
        peak = sampler.stop()
        # A game printing 10,000 lines a second: the CPU it costs the launcher's two processes.
        paced = PACED_RATE * PACED_SECONDS
        ui_cpu, web_cpu, start = cpu_seconds(ui), cpu_seconds(web), time.monotonic()
        paced_elapsed, paced_frames = run_window(page, writer, paced, PACED_RATE, scratch)
        wall = time.monotonic() - start
        ui_share, web_share = (cpu_seconds(ui) - ui_cpu) / wall, (cpu_seconds(web) - web_cpu) / wall

    window_ratios = [w / p for w, p in zip(times["window"], times["pipe"])]
    driver_ratios = [d / p for d, p in zip(times["driver"], times["pipe"])]
    print(f"{lines} realistic lines, {rounds} rounds alternated; load {load_start:.1f} at the start, "
          f"{os.getloadavg()[0]:.1f} at the end; ratios are the median of the per-round ratios (min-max)")
    print(f"  game | cat > /dev/null    {statistics.median(times['pipe']):8.2f} s")
    print(f"  through the driver        {statistics.median(times['driver']):8.2f} s   ratio {spread(driver_ratios)}")
    print(f"  through the window        {statistics.median(times['window']):8.2f} s   ratio {spread(window_ratios)}"
          f" (playing screen, console open)")
    print(f"  the open console meanwhile: {statistics.median(fps):.0f} frames/s (min {min(fps):.0f}), "
          f"{lines / statistics.median(times['window']):.0f} lines/s taken")
    print(f"  while the window takes the lines: launcher (UI) process {statistics.median(busy['ui']) * 100:.0f}%"
          f" of a core, web process {statistics.median(busy['web']) * 100:.0f}%")
    print(f"web process memory: {before:.0f} MB before, {peak:.0f} MB peak during ({peak - before:+.0f} MB), after each game "
          + ", ".join(f"{m:.0f}" for m in memory["after 1 s"]) + " MB (1 s), "
          + ", ".join(f"{m:.0f}" for m in memory["after 10 s"]) + " MB (10 s)")
    print(f"at {PACED_RATE} lines/s for {PACED_SECONDS} s: launcher (UI) process {ui_share * 100:.0f}% of a core,"
          f" web process {web_share * 100:.0f}%, the console at {paced_frames / paced_elapsed:.0f} frames/s")


if __name__ == "__main__":
    main()
