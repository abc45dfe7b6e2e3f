import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mounted, sessionHarness, started } from "./testing";

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("heartbeat and session time", () => {
  it("sends the reported state and a moving time every 2 s, also after an engine error", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.emit("engine-state", "Streaming");
    await h.advance(4000);
    await h.emit("engine-error", "Provider session error: reset");
    expect(h.session.getSnapshot().shown).toBe("Error");
    const before = h.fake.argsOf("ui_heartbeat").length;
    await h.advance(6000);
    const beats = h.fake.argsOf("ui_heartbeat").slice(before);
    expect(beats.length).toBeGreaterThanOrEqual(3);
    expect(beats.every((b) => b.uiState === "Streaming")).toBe(true);
    expect(new Set(beats.map((b) => b.sessionTime)).size).toBe(beats.length);
  });

  it("shows 00:00 when the session ends and keeps the last time after an error", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.advance(3000);
    const t = h.clock.getSnapshot().sessionTime;
    expect(t).not.toBe("00:00");
    await h.emit("engine-state", "Error");
    await h.advance(3000);
    expect(h.clock.getSnapshot().sessionTime).toBe(t);
    await h.emit("engine-state", "Idle");
    expect(h.clock.getSnapshot().sessionTime).toBe("00:00");
  });
});
