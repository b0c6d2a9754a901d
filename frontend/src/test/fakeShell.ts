// A stand-in for the shell's injected bridge object, for tests of the page's side.
import type { EventHandler, InvokeArgs, TarnelBridge, UnlistenFn } from '../shell/bridge';
import type { FetchAnswer } from '../shell/commands';
import { toBase64 } from '../shell/http';

export type Call = { cmd: string; args: InvokeArgs | undefined };
export type CommandHandler = (args: InvokeArgs | undefined) => unknown;
/** Answers a request the page sent through the fetch bridge; `signal` aborts when the page cancels it. */
export type HttpAnswer = (url: string, init: { method: string; headers: Headers; signal: AbortSignal }) => Response | Promise<Response>;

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
  private readonly waiters: { cmd: string; count: number; resolve: () => void }[] = [];
  listenFailure: string | null = null;

  /** A handler may return a value, a promise, or throw a message string. */
  on(cmd: string, handler: CommandHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  invoke(cmd: string, args?: InvokeArgs): Promise<unknown> {
    this.calls.push({ cmd, args });
    this.order.push(`invoke ${cmd}`);
    this.wakeWaiters();
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    try {
      return Promise.resolve(handler(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  /**
   * Answers the fetch bridge's commands (the page's `fetch` in the shell) with `answer`: a request
   * the page cancels rejects, as the back end's does.
   */
  serveHttp(answer: HttpAnswer): this {
    let lastRid = 0;
    const requests = new Map<number, { config: Record<string, unknown>; controller: AbortController }>();
    const bodies = new Map<number, string>();
    const ridOf = (args: InvokeArgs | undefined) => (args as { rid: number }).rid;
    const send = async (rid: number): Promise<FetchAnswer> => {
      const { config, controller } = requests.get(rid)!;
      const url = String(config.url);
      const cancelled = new Promise<never>((_, reject) => {
        controller.signal.addEventListener('abort', () => reject('request cancelled'), { once: true });
      });
      const init = { method: String(config.method), headers: new Headers(config.headers as [string, string][]), signal: controller.signal };
      const response = await Promise.race([Promise.resolve(answer(url, init)), cancelled]);
      const bodyRid = ++lastRid;
      bodies.set(bodyRid, toBase64(new Uint8Array(await response.arrayBuffer())));
      return { status: response.status, statusText: response.statusText, url, headers: Array.from(response.headers.entries()), rid: bodyRid };
    };
    return this.on('plugin:http|fetch', (args) => {
      const rid = ++lastRid;
      requests.set(rid, { config: (args as { clientConfig: Record<string, unknown> }).clientConfig, controller: new AbortController() });
      return rid;
    })
      .on('plugin:http|fetch_send', (args) => send(ridOf(args)))
      .on('plugin:http|fetch_read_body', (args) => ({ data: bodies.get(ridOf(args)) ?? '', done: true }))
      .on('plugin:http|fetch_cancel', (args) => (requests.get(ridOf(args))?.controller.abort(), null))
      .on('plugin:http|fetch_cancel_body', () => null);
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

  /** Resolves once the page has sent `cmd` `count` times in all. */
  whenCalled(cmd: string, count = 1): Promise<void> {
    return new Promise((resolve) => {
      this.waiters.push({ cmd, count, resolve });
      this.wakeWaiters();
    });
  }

  private wakeWaiters(): void {
    for (const waiter of [...this.waiters]) {
      if (this.callsOf(waiter.cmd).length < waiter.count) continue;
      this.waiters.splice(this.waiters.indexOf(waiter), 1);
      waiter.resolve();
    }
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
