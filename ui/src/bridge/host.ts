// What the desktop host puts on the page as `window.__voxantra` before any page script runs. Answers and events
// arrive on one ordered queue: after each answer the caller's continuation runs before the next message is handled.

/** What a listener receives: the event's name and its JSON payload (null for events without one). */
export interface HostEvent<P = unknown> {
  event: string;
  payload: P;
}

export type Unlisten = () => void;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface OpenDialogOptions extends SaveDialogOptions {
  directory?: boolean;
  multiple?: boolean;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
}

export interface CloseRequest {
  preventDefault(): void;
  isPreventDefault(): boolean;
}

export interface HostWindow {
  close(): Promise<null>;
  minimize(): Promise<null>;
  setFullscreen(fullscreen: boolean): Promise<null>;
  isFullscreen(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  toggleMaximize(): Promise<null>;
  show(): Promise<null>;
  destroy(): Promise<null>;
  /** While any handler is registered a close request waits for them; unless one prevents it, the window goes. */
  onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Unlisten;
}

export interface HostDialog {
  /** Resolves once the user has dismissed the dialog. */
  message(message: string, options?: MessageDialogOptions): Promise<null>;
  /** The chosen path (a list with `multiple`), or null when cancelled. */
  open(options?: OpenDialogOptions): Promise<string | string[] | null>;
  /** The chosen path, or null when cancelled. */
  save(options?: SaveDialogOptions): Promise<string | null>;
}

export interface HostShell {
  /** Opens an http, https, mailto or tel address in the system's handler. */
  open(path: string): Promise<null>;
}

/** The page bridge as the host defines it. A rejected call carries the error text. */
export interface HostBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, callback: (event: HostEvent) => void): Unlisten;
  unlisten(event: string, callback: (event: HostEvent) => void): void;
  window: HostWindow;
  dialog: HostDialog;
  shell: HostShell;
}

declare global {
  interface Window {
    __voxantra?: HostBridge;
  }
}

/** The host's bridge, when the page runs inside the application. */
export function hostBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__voxantra;
}
