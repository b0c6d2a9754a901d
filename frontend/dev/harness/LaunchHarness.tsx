// The launch screens alone in the page, over fake services, for the browser's screenshots, flows
// and the log benchmark (served as /harness/launch.html?state=…&os=…). The fake game's output
// reaches the screens through a fake shell, and the clipboard is the harness's own. The game's
// output and exit are driven through `window.__launchHarness`; with `hold=download` in the address
// the flow stops at its first download until `window.__launchHarness.release()`, so that a test
// acts during the downloads however slow the machine is.
import { useEffect, useState } from 'react';
import type { LaunchHandle, LaunchPhase, LaunchProgress, PipelineDeps } from '../../src/launch/adapters';
import { LaunchCancelledError } from '../../src/launch/pipeline';
import { pageLaunchServices, type LaunchServices } from '../../src/launch/launchRun';
import { listen } from '../../src/shell/bridge';
import { defaultSettings } from '../../src/instance/settings';
import { frameClassName, windowSkin } from '../../src/ui';
import { FlowFrame } from '../../src/ui/FlowFrame';
import { LaunchController } from '../../src/launch/LaunchController';
import { LaunchFailureScreen } from '../../src/launch/LaunchFailureScreen';
import { LaunchingScreen } from '../../src/launch/LaunchingScreen';
import { PlayingScreen } from '../../src/launch/PlayingScreen';
import { FakeShell, installShell } from '../../src/test/fakeShell';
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
function fakeGame(id: number, tail: string[]): { handle: LaunchHandle; harness: Harness } {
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
  return { handle, harness };
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// A launch over fake services: a pipeline that walks its phases on timers and checks the signal
// before each, as the real one does, and a game that prints the sample log.
function flowServices(game: ReturnType<typeof fakeGame>): LaunchServices {
  const log = game.harness.log;
  const step = async (signal: AbortSignal | undefined, phase: LaunchPhase) => {
    if (signal?.aborted) throw new LaunchCancelledError();
    log.push(phase);
  };
  return {
    ...pageLaunchServices,
    inDesktopShell: () => true,
    acquireIdentity: async () => ({ uuid: 'u', username: 'Steve', accessToken: 'token' }),
    fetchManifest: async () => (await wait(300), {
      name: 'Skyblock Isles', summary: null, mcVersion: '1.20.1', loader: 'fabric', loaderVersion: '0.15.0', mods: [], hash: 'h', serverAddress: 'play.example.net',
    }),
    getSessionToken: async () => null,
    getSettings: defaultSettings,
    libraryChoices: () => ({ disabledMods: [], extraMods: [], modVersionOverrides: {} }),
    launcherTarget: async () => ({ os: 'linux', arch: 'x64' }),
    instanceDir: async () => '/home/steve/.local/share/tarnel/instances/skyblock',
    syncGameOptions: async () => null,
    seedServerList: async () => null,
    buildPipelineDeps: (input) => ({ progress: { report: input.onProgress } }) as unknown as PipelineDeps,
    async runPipeline(_ref, deps, { signal }) {
      const report = (progress: LaunchProgress) => deps.progress.report(progress);
      await step(signal, 'resolve');
      report({ phase: 'resolve', completedBytes: 0, totalBytes: 0 });
      await wait(300);
      const total = 180 * MiB;
      for (let done = 0; done <= total; done += 12 * MiB) {
        await step(signal, 'download');
        report({ phase: 'download', completedBytes: done, totalBytes: total, detail: done < total / 2 ? 'libraries/org/lwjgl/lwjgl.jar' : 'assets/objects/3a/3a1f' });
        if (done === 0 && downloadsHeld) await downloadsHeld;
        await wait(120);
      }
      for (const phase of ['java', 'spawn'] as const) {
        await step(signal, phase);
        report({ phase, completedBytes: total, totalBytes: total });
        await wait(300);
      }
      if (signal?.aborted) throw new LaunchCancelledError();
      log.push('game started');
      void (async () => {
        for (const line of SAMPLE_LOG) {
          await wait(150);
          game.harness.emit(line);
        }
      })();
      return game.handle;
    },
    recordLaunch: () => log.push('recorded'),
  };
}

const progressOf: Record<string, LaunchProgress | null> = {
  'launching-start': null,
  'launching-resolve': { phase: 'resolve', completedBytes: 0, totalBytes: 0 },
  'launching-download': { phase: 'download', completedBytes: 57 * MiB, totalBytes: 180 * MiB, detail: 'assets/objects/3a/3a1f' },
  'launching-download-unknown': { phase: 'download', completedBytes: 0, totalBytes: 0 },
  'launching-java': { phase: 'java', completedBytes: 180 * MiB, totalBytes: 180 * MiB },
  'launching-loader': { phase: 'loader', completedBytes: 180 * MiB, totalBytes: 180 * MiB, detail: '1.20.1-forge-47.1.0' },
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
  const [services] = useState(() => flowServices(game));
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
    return <LaunchController tarnelOrigin="https://play.example.net" loadoutId="skyblock" onBack={back} onNeedSignIn={() => {}} services={services} />;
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
