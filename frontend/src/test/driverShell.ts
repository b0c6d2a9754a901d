// A bridge object backed by the real command table: the test driver program of the back end,
// talking one JSON line per call over standard input and output.
import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import type { EventHandler, InvokeArgs, TarnelBridge, UnlistenFn } from '../shell/bridge';

export const DATA_DIR_NAME = 'io.tarnel-mc.TarnelLauncher';

export function findTestDriver(): string | null {
  const candidates = [
    process.env.TARNEL_TEST_DRIVER,
    process.env.TARNEL_BUILD_DIR && path.join(process.env.TARNEL_BUILD_DIR, 'tests/tarnel-test-driver'),
    path.resolve(__dirname, '../../../build/tests/tarnel-test-driver'),
  ];
  return candidates.find((candidate): candidate is string => !!candidate && existsSync(candidate)) ?? null;
}

export function makeHome(): string {
  return mkdtempSync(path.join(tmpdir(), 'tarnel-frontend-'));
}

export function removeHome(home: string): void {
  rmSync(home, { recursive: true, force: true });
}

export function dataDirOf(home: string): string {
  return path.join(home, 'data', DATA_DIR_NAME);
}

type Pending = { resolve: (value: unknown) => void; reject: (reason: unknown) => void; answer: Promise<unknown> };

export class DriverShell implements TarnelBridge {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<number, Pending>();
  /** Every command invoked, in order. */
  readonly commands: string[] = [];
  private readonly handlers = new Map<string, Set<EventHandler>>();
  private nextId = 1;
  private exited: Promise<void>;
  // The driver's lines in arrival order. The window's page takes each answer in a task of its
  // own, so what awaits an answer runs before the events written after it: here too, the lines
  // after an answer wait for the next task.
  private readonly lines: string[] = [];
  private waiting = false;

  /** `environment` adds to the driver's environment (for example the fake services' test hooks). */
  constructor(driver: string, home: string, environment: Record<string, string> = {}) {
    this.child = spawn(driver, [], {
      env: {
        PATH: process.env.PATH ?? '/usr/bin:/bin',
        HOME: home,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_STATE_HOME: path.join(home, 'state'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        TARNEL_DRIVER_MEMORY_CREDENTIALS: '1',
        ...environment,
      },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.exited = new Promise((resolve) => this.child.once('exit', () => resolve()));
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      this.lines.push(line);
      if (!this.waiting) this.takeLines();
    });
    this.child.once('exit', () => {
      while (this.lines.length > 0) this.answer(this.lines.shift()!);
      for (const call of this.pending.values()) call.reject('test driver exited');
      this.pending.clear();
    });
  }

  private takeLines(): void {
    while (this.lines.length > 0) {
      if (this.answer(this.lines.shift()!)) {
        this.waiting = true;
        setImmediate(() => {
          this.waiting = false;
          this.takeLines();
        });
        return;
      }
    }
  }

  /** True when the line answered a call. */
  private answer(line: string): boolean {
    const message = JSON.parse(line) as {
      id?: number;
      ok?: boolean;
      value?: unknown;
      error?: string;
      event?: string;
      payload?: unknown;
    };
    if (typeof message.event === 'string') {
      for (const handler of [...(this.handlers.get(message.event) ?? [])]) {
        handler({ event: message.event, payload: message.payload });
      }
      return false;
    }
    if (typeof message.id !== 'number') return false;
    const call = this.pending.get(message.id);
    if (!call) return false;
    this.pending.delete(message.id);
    if (message.ok) call.resolve(message.value ?? null);
    else call.reject(message.error);
    return true;
  }

  invoke(cmd: string, args?: InvokeArgs): Promise<unknown> {
    const id = this.nextId++;
    this.commands.push(cmd);
    let settle!: Omit<Pending, 'answer'>;
    const answer = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    this.pending.set(id, { ...settle, answer });
    this.child.stdin.write(`${JSON.stringify({ cmd, args: args ?? {}, id })}\n`);
    return answer;
  }

  /** Resolves once every call sent so far has settled, however it ended. */
  async idle(): Promise<void> {
    await Promise.allSettled([...this.pending.values()].map((call) => call.answer));
  }

  /** Events the driver prints reach the handlers of their name, in the order printed. */
  listen(event: string, handler: EventHandler): Promise<UnlistenFn> {
    const set = this.handlers.get(event) ?? new Set<EventHandler>();
    set.add(handler);
    this.handlers.set(event, set);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  }

  /** Resolves once every call sent so far has been answered (sync calls answer in order). */
  async settled(): Promise<void> {
    await this.invoke('launcher_platform');
  }

  async close(): Promise<void> {
    this.child.stdin.end();
    const timeout = new Promise<void>((resolve) =>
      setTimeout(() => {
        this.child.kill('SIGKILL');
        resolve();
      }, 5000),
    );
    await Promise.race([this.exited, timeout]);
  }
}
