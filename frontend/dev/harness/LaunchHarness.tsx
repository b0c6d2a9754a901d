// The launch screens alone in the page, for the browser's screenshots, flows and the log benchmark
// (served as /harness/launch.html?state=…&os=…). The flow is the real launch over a fake shell
// holding a fake launch world; the fake game's output reaches the screens through the same shell,
// and the clipboard is the harness's own. The game's output and exit are driven through
// `window.__launchHarness`; with `hold=download` in the address the flow's downloads wait until
// `window.__launchHarness.release()`, so that a test acts during the downloads however slow the
// machine is.
import { useEffect, useState } from 'react';
import type { LaunchHandle, LaunchProgress } from '../../src/launch/adapters';
import { listen } from '../../src/shell/bridge';
import { frameClassName, windowSkin } from '../../src/ui';
import { FlowFrame } from '../../src/ui/FlowFrame';
import { LaunchController } from '../../src/launch/LaunchController';
import { LaunchFailureScreen } from '../../src/launch/LaunchFailureScreen';
import { LaunchingScreen } from '../../src/launch/LaunchingScreen';
import { PlayingScreen } from '../../src/launch/PlayingScreen';
import { FakeLaunch } from '../../src/test/fakeLaunch';
import { FakeShell, installShell } from '../../src/test/fakeShell';
import { manifest } from '../../src/test/records';
import type { LaunchLogEvent } from '../../src/launch/useGameLog';

const MiB = 1024 * 1024;
const SAMPLE_LOG = [
  '[12:00:01] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.15.0',
  '[12:00:02] [main/WARN]: Mod sodium uses a deprecated API',
  '[12:00:03] [Render thread/INFO]: Setting user: Steve',
  '[12:00:04] [Render thread/ERROR]: Failed to load texture minecraft:missing',
  'java.lang.IllegalStateException: Render system not ready',
  '\tat net.minecraft.client.main.Main.main(Main.java:210)',
  'Caused by: java.io.IOException: stream closed',
  '[12:00:05] [Render thread/INFO]: Connecting to play.example.net, 25565',
];

type Harness = {
  emit(line: string): void;
  emitMany(count: number, perTask: number): Promise<void>;
  exit(code: number): void;
  release(): void;
  log: string[];
};

let releaseDownloads: () => void = () => {};
const downloadsHeld =
  new URLSearchParams(location.search).get('hold') === 'download' ? new Promise<void>((resolve) => (releaseDownloads = resolve)) : null;

declare global {
  interface Window {
    __launchHarness?: Harness;
  }
}

// One fake game: its tail and its events through the fake shell, its exit, and what it was asked,
// recorded in the harness's log.
function fakeGame(id: number, tail: string[]): { handle: LaunchHandle; harness: Harness; shell: FakeShell } {
  const written = [...tail];
  const shell = installShell(new FakeShell().on('launch_log_tail', () => [...written]));
  let settle: (code: number) => void = () => {};
  const exited = new Promise<number>((resolve) => (settle = resolve));
  const log: string[] = [];
  const emit = (line: string) => {
    written.push(line);
    if (written.length > 1000) written.shift();
    shell.emit('launch-log', { id, stream: 'stdout', line } satisfies LaunchLogEvent);
  };
  const harness: Harness = {
    emit,
    log,
    exit: (code) => settle(code),
    release: () => releaseDownloads(),
    async emitMany(count, perTask) {
      for (let sent = 0; sent < count; ) {
        const end = Math.min(count, sent + perTask);
        for (; sent < end; sent++) emit(`[12:00:00] [Render thread/${sent % 7 === 0 ? 'WARN' : 'INFO'}]: line ${sent} of the game's output`);
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    },
  };
  const handle: LaunchHandle = {
    id,
    pid: 4242,
    wait: () => exited,
    kill: async () => {
      log.push('kill');
      setTimeout(() => settle(1), 150);
    },
  };
  const writeText = async (text: string) => void log.push(`copied ${text.split('\n').length} lines`);
  Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
  window.__launchHarness = harness;
  return { handle, harness, shell };
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// The launch world of the flow: its answers paced on timers, 180 MB to download, and a game that
// prints the sample log once started.
function flowWorld(game: ReturnType<typeof fakeGame>): FakeLaunch {
  const files = Object.fromEntries(
    Array.from({ length: 15 }, (_, index) => [index < 8 ? `libraries/org/lwjgl/lwjgl-${index}.jar` : `assets/objects/3a/3a1f${index}`, 12 * MiB]),
  );
  const pack = manifest({ name: 'Skyblock Isles', mcVersion: '1.20.1', loaderVersion: '0.15.0', hash: 'h', serverAddress: 'play.example.net' });
  return new FakeLaunch(
    { tarnelOrigin: 'https://play.example.net', loadoutId: 'skyblock', manifest: pack, files },
    {
      shell: game.shell,
      log: game.harness.log,
      async pace(step) {
        if (step === 'download' && downloadsHeld) await downloadsHeld;
        await wait(step === 'download' ? 120 : 300);
      },
      game() {
        void (async () => {
          for (const line of SAMPLE_LOG) {
            await wait(150);
            game.harness.emit(line);
          }
        })();
        return game.handle;
      },
    },
  );
}

const progressOf: Record<string, LaunchProgress | null> = {
  'launching-start': null,
  'launching-resolve': { phase: 'resolve', completedBytes: 0, totalBytes: 0 },
  'launching-download': { phase: 'download', completedBytes: 57 * MiB, totalBytes: 180 * MiB, detail: 'assets/objects/3a/3a1f' },
  'launching-download-unknown': { phase: 'download', completedBytes: 0, totalBytes: 0 },
  'launching-java': { phase: 'java', completedBytes: 180 * MiB, totalBytes: 180 * MiB },
  'launching-loader': { phase: 'loader', completedBytes: 180 * MiB, totalBytes: 180 * MiB, detail: '1.20.1-forge-47.1.0' },
  'launching-loader-waiting': {
    phase: 'loader',
    completedBytes: 180 * MiB,
    totalBytes: 180 * MiB,
    detail: '1.20.1-forge-47.1.0',
    waitingForInstaller: true,
  },
  'launching-spawn': { phase: 'spawn', completedBytes: 180 * MiB, totalBytes: 180 * MiB },
};

// The benchmark's peer: every line appended to the page as it arrives, none dropped.
function PlainLogPeer() {
  const [body, setBody] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!body) return;
    let scrolling = false;
    const undo = listen<LaunchLogEvent>('launch-log', ({ payload }) => {
      const line = document.createElement('div');
      line.className = 'log-line is-info';
      line.textContent = payload.line;
      body.appendChild(line);
      if (!scrolling) {
        scrolling = true;
        requestAnimationFrame(() => {
          scrolling = false;
          body.scrollTop = body.scrollHeight;
        });
      }
    });
    return () => void undo.then((stop) => stop());
  }, [body]);
  return (
    <FlowFrame>
      <section className="log-console">
        <div ref={setBody} className="log-body tele" role="log" />
      </section>
    </FlowFrame>
  );
}

function Screen({ state }: { state: string }) {
  const [game] = useState(() => fakeGame(1, state === 'playing' ? SAMPLE_LOG : []));
  // The flow's launch world answers on the game's shell.
  useState(() => flowWorld(game));
  const [left, setLeft] = useState(false);
  const back = () => setLeft(true);
  if (left) {
    return (
      <p data-testid="left-screen">
        Library{' '}
        <button type="button" className="btn" onClick={() => setLeft(false)}>
          Play
        </button>
      </p>
    );
  }
  if (state in progressOf) {
    return <LaunchingScreen serverName={state === 'launching-start' ? null : 'Skyblock Isles'} progress={progressOf[state]!} onBack={back} />;
  }
  if (state === 'bench-peer') return <PlainLogPeer />;
  if (state === 'failure') {
    return (
      <LaunchFailureScreen
        message="No Java 17 runtime was found on this system. Switch the Java runtime setting to bundled to let Tarnel install one."
        onBack={back}
        onRetry={() => {}}
      />
    );
  }
  if (state === 'flow') {
    return <LaunchController tarnelOrigin="https://play.example.net" loadoutId="skyblock" onBack={back} onNeedSignIn={() => {}} />;
  }
  return <PlayingScreen serverName={state === 'bench' ? null : 'Skyblock Isles'} autoJoins handle={game.handle} onBack={back} onRelaunch={() => {}} />;
}

export function LaunchHarness() {
  const state = new URLSearchParams(location.search).get('state') ?? 'playing';
  return (
    <div className={frameClassName(windowSkin)} data-harness-state={state}>
      <div className="lw-body">
        <main className="lw-content">
          <Screen state={state} />
        </main>
      </div>
    </div>
  );
}
