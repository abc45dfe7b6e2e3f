// The typed face of the page bridge: one function per command, typed event listeners, and the host's window,
// dialog and shell operations. Works over the host's bridge or a FakeBridge alike.
import { bindCommands, type Commands } from "./commands";
import type { EventName, EventPayloads } from "./events";
import {
  hostBridge,
  type HostBridge,
  type HostDialog,
  type HostEvent,
  type HostShell,
  type HostWindow,
  type Unlisten,
} from "./host";

export class Bridge {
  readonly commands: Commands;
  readonly window: HostWindow;
  readonly dialog: HostDialog;
  readonly shell: HostShell;

  constructor(readonly host: HostBridge) {
    this.commands = bindCommands((cmd, args) => host.invoke(cmd, args));
    this.window = host.window;
    this.dialog = host.dialog;
    this.shell = host.shell;
  }

  /** Calls `callback` with each event of that name until the returned function is called. */
  listen<E extends EventName>(event: E, callback: (event: HostEvent<EventPayloads[E]>) => void): Unlisten {
    return this.host.listen(event, callback as (event: HostEvent) => void);
  }
}

const outside = (): Promise<never> => Promise.reject("The page is not running inside the application");

/** Stands in for the host when the page is opened outside the application: every call fails, no event comes. */
const detached: HostBridge = {
  invoke: outside,
  listen: () => () => {},
  unlisten: () => {},
  window: {
    close: outside,
    minimize: outside,
    setFullscreen: outside,
    isFullscreen: outside,
    isMaximized: outside,
    toggleMaximize: outside,
    show: outside,
    destroy: outside,
    onCloseRequested: () => () => {},
  },
  dialog: { message: outside, open: outside, save: outside },
  shell: { open: outside },
};

/** The bridge of this page: the host's when the page runs inside the application. */
export function connectBridge(): Bridge {
  return new Bridge(hostBridge() ?? detached);
}
