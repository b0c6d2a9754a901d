// A stand-in for the shell's injected bridge object, for tests of the page's side.
import type { EventHandler, InvokeArgs, TarnelBridge, UnlistenFn } from '../shell/bridge';

export type Call = { cmd: string; args: InvokeArgs | undefined };
export type CommandHandler = (args: InvokeArgs | undefined) => unknown;

export type Deferred<T> = {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
};

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export class FakeShell implements TarnelBridge {
  readonly calls: Call[] = [];
  readonly order: string[] = [];
  private readonly handlers = new Map<string, CommandHandler>();
  private readonly listeners = new Map<string, Set<EventHandler>>();
  listenFailure: string | null = null;

  /** A handler may return a value, a promise, or throw a message string. */
  on(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  invoke(cmd: string, args?: InvokeArgs): Promise<unknown> {
    this.calls.push({ cmd, args });
    this.order.push(`invoke ${cmd}`);
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(handler(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, handler: EventHandler): Promise<UnlistenFn> {
    this.order.push(`listen ${event}`);
    if (this.listenFailure !== null) return Promise.reject(this.listenFailure);
    const set = this.listeners.get(event) ?? new Set<EventHandler>();
    this.listeners.set(event, set);
    set.add(handler);
    return Promise.resolve(() => {
      set.delete(handler);
    });
  }

  emit(event: string, payload: unknown): void {
    for (const handler of Array.from(this.listeners.get(event) ?? [])) handler({ event, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: string): Call[] {
    return this.calls.filter((call) => call.cmd === cmd);
  }
}

export function installShell(shell: FakeShell = new FakeShell()): FakeShell {
  window.__TARNEL__ = shell;
  return shell;
}

export function removeShell(): void {
  delete window.__TARNEL__;
}

/** Lets every already-settled promise callback run. */
export async function flushPromises(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
