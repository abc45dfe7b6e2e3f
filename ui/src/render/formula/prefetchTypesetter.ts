// The typesetter is fetched in the first idle moment after the first screen has painted, so the first formula of a
// lesson is typeset at once instead of showing the fallback while the typesetter loads, and the first screen does
// not wait for it.
import { loadTypesetter } from "./renderFormula";

// What the prefetch needs of the window.
export interface IdleHost {
  requestAnimationFrame(callback: () => void): unknown;
  // The engine's idle callback, when it has one; otherwise a zero timeout after the painted frame.
  requestIdleCallback?: (callback: () => void, options?: { timeout: number }) => unknown;
  setTimeout(callback: () => void, ms: number): unknown;
}

// An idle callback waits at most this long: a page kept busy still gets its typesetter soon after start-up.
export const PREFETCH_IDLE_LIMIT_MS = 2000;

export function prefetchTypesetterAfterPaint(host: IdleHost, load: () => Promise<void> = loadTypesetter): void {
  const fetch = () => void load();
  // The frame callback runs before the first picture is painted; the task queued from it runs after.
  host.requestAnimationFrame(() => {
    if (host.requestIdleCallback) host.requestIdleCallback(fetch, { timeout: PREFETCH_IDLE_LIMIT_MS });
    else host.setTimeout(fetch, 0);
  });
}
