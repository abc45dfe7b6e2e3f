// A stand-in for the host's page bridge in tests. It records every call, answers with what the test scripted, and
// hands answers and events to the page on one ordered queue the way the host does: after each answer the caller's
// continuation runs before the next queued message is handled.
import type { CloseRequest, HostBridge, HostDialog, HostEvent, HostShell, HostWindow, Unlisten } from "./host";

export interface RecordedCall {
  /** "cmd" for a command, "op" for a host operation (window, dialog, shell). */
  kind: "cmd" | "op";
  name: string;
  args: Record<string, unknown>;
}

/** Computes an answer from the call's arguments; a throw or a rejection fails the call with its text. */
export type Script = (args: Record<string, unknown>) => unknown;

type Message =
  | { kind: "reply"; ok: true; value: unknown; settle: (ok: boolean, value: unknown) => void }
  | { kind: "reply"; ok: false; error: string; settle: (ok: boolean, value: unknown) => void }
  | { kind: "event"; event: string; payload: unknown };

type Listener = (event: HostEvent) => void;

const errorText = (e: unknown): string => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

export class FakeBridge implements HostBridge {
  readonly calls: RecordedCall[] = [];
  private readonly scripts = new Map<string, Script>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly closeHandlers = new Set<(request: CloseRequest) => void | Promise<void>>();
  private delivered: Promise<void> = Promise.resolve();
  private inFlight = 0;

  /** Scripts the answer of a command or host operation ("dialog.save"): a value, or a function of the arguments. */
  answer(name: string, answer: unknown): this {
    this.scripts.set(name, typeof answer === "function" ? (answer as Script) : () => answer);
    return this;
  }

  /** Scripts a failure: the call is rejected with this text. */
  fail(name: string, error: string): this {
    this.scripts.set(name, () => {
      throw error;
    });
    return this;
  }

  /** Queues an event behind every answer already queued. */
  emit(event: string, payload: unknown = null): void {
    this.enqueue({ kind: "event", event, payload });
  }

  /** The arguments of every call of that name, in order. */
  argsOf(name: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  }

  /** The names called, in order. */
  names(): string[] {
    return this.calls.map((c) => c.name);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Resolves once every answer still being computed and every queued message has been handled. */
  async settled(): Promise<void> {
    for (;;) {
      const seen = this.delivered;
      await seen;
      // Let answers whose scripts just resolved join the queue (and a caller's next call start).
      for (let i = 0; i < 8; ++i) await null;
      if (seen === this.delivered && this.inFlight === 0) return;
    }
  }

  /** Runs the close-request handlers as the host does when the user closes the window; true when it may close. */
  async requestClose(): Promise<boolean> {
    let prevented = false;
    for (const handler of [...this.closeHandlers]) {
      const request: CloseRequest = {
        preventDefault: () => {
          prevented = true;
        },
        isPreventDefault: () => prevented,
      };
      await handler(request);
    }
    return !prevented;
  }

  invoke = (cmd: string, args?: Record<string, unknown>): Promise<unknown> => this.call("cmd", String(cmd), args);

  listen = (event: string, callback: Listener): Unlisten => {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(callback);
    return () => this.unlisten(event, callback);
  };

  unlisten = (event: string, callback: Listener): void => {
    const set = this.listeners.get(event);
    if (!set) return;
    set.delete(callback);
    if (set.size === 0) this.listeners.delete(event);
  };

  private op = <T>(name: string, args?: Record<string, unknown>) => this.call("op", name, args) as Promise<T>;

  window: HostWindow = {
    close: () => this.op("window.close"),
    minimize: () => this.op("window.minimize"),
    setFullscreen: (fullscreen) => this.op("window.set_fullscreen", { fullscreen: !!fullscreen }),
    isFullscreen: () => this.op("window.is_fullscreen"),
    isMaximized: () => this.op("window.is_maximized"),
    toggleMaximize: () => this.op("window.toggle_maximize"),
    show: () => this.op("window.show"),
    destroy: () => this.op("window.destroy"),
    onCloseRequested: (handler) => {
      this.closeHandlers.add(handler);
      return () => {
        this.closeHandlers.delete(handler);
      };
    },
  };

  dialog: HostDialog = {
    message: (message, options) => this.op("dialog.message", { message: String(message), ...(options ?? {}) }),
    open: (options) => this.op("dialog.open", { ...(options ?? {}) }),
    save: (options) => this.op("dialog.save", { ...(options ?? {}) }),
  };

  shell: HostShell = { open: (path) => this.op("shell.open", { path: String(path) }) };

  private call(kind: "cmd" | "op", name: string, args?: Record<string, unknown>): Promise<unknown> {
    const copy = structuredClone(args ?? {});
    this.calls.push({ kind, name, args: copy });
    return new Promise((resolve, reject) => {
      const settle = (ok: boolean, value: unknown) => (ok ? resolve(value) : reject(value));
      const script = this.scripts.get(name);
      if (!script) {
        // An unknown command is refused as the host refuses it; an unscripted operation answers null
        // (a dialog the user cancelled).
        if (kind === "cmd") this.enqueue({ kind: "reply", ok: false, error: `Command ${name} not found`, settle });
        else this.enqueue({ kind: "reply", ok: true, value: null, settle });
        return;
      }
      this.inFlight++;
      Promise.resolve()
        .then(() => script(copy))
        .then(
          (value) => this.enqueue({ kind: "reply", ok: true, value: value === undefined ? null : value, settle }),
          (e) => this.enqueue({ kind: "reply", ok: false, error: errorText(e), settle }),
        )
        .finally(() => this.inFlight--);
    });
  }

  private enqueue(m: Message): void {
    this.delivered = this.delivered.then(() => this.handle(m));
  }

  private async handle(m: Message): Promise<void> {
    if (m.kind === "reply") {
      // Answers travel as JSON, so the page never shares an object with the script that made it.
      if (m.ok) m.settle(true, m.value === null ? null : JSON.parse(JSON.stringify(m.value)));
      else m.settle(false, m.error);
      await null;
      await null;
      return;
    }
    const set = this.listeners.get(m.event);
    if (!set) return;
    const payload = JSON.parse(JSON.stringify(m.payload ?? null));
    for (const callback of [...set]) {
      try {
        callback({ event: m.event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }
}
