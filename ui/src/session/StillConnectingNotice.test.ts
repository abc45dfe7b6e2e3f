import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mounted, sessionHarness, started } from "./testing";

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("still-connecting notice", () => {
  it("shows after 15 s of Connecting, and a key press hides it", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    h.target.dispatchEvent(new Event("keydown"));
    await h.advance(14_900);
    expect(h.notice.getSnapshot().stillConnecting).toBe(false);
    await h.advance(200);
    expect(h.notice.getSnapshot().stillConnecting).toBe(true);
    h.target.dispatchEvent(new Event("keydown"));
    expect(h.notice.getSnapshot().stillConnecting).toBe(false);
  });

  it("is not armed when Streaming comes first", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.advance(5000);
    await h.emit("engine-state", "Streaming");
    await h.advance(20_000);
    expect(h.notice.getSnapshot().stillConnecting).toBe(false);
  });
});
