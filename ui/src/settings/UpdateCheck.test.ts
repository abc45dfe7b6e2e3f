import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bridge } from "../bridge";
import { browserTimers } from "../lib/timers";
import { UpdateCheck } from "./UpdateCheck";
import { sessionHarness, type Harness } from "../session/testing";

beforeEach(() => {
  vi.useFakeTimers({ now: 5_000_000 });
  localStorage.clear();
  document.body.className = "";
});
afterEach(() => vi.useRealTimers());

function updatesOn(h: Harness) {
  h.fake.answer("check_for_update", null);
  const updates = new UpdateCheck(new Bridge(h.fake), browserTimers);
  updates.begin();
  return updates;
}

describe("update check", () => {
  it("offers an update until dismissed, and after a restart only a newer one", async () => {
    const info = { version: "1.1.0", pubDate: "2026-12-01", notes: "", url: "u", signature: "", sha256: "" };
    const h = sessionHarness();
    let updates = updatesOn(h);
    h.fake.answer("check_for_update", info);
    updates.startUpdateCheck();
    await h.settle();
    expect(updates.getSnapshot().update).toEqual(info);
    updates.dismissUpdate();
    expect(updates.getSnapshot().update).toBeNull();
    await h.advance(6 * 3600 * 1000);
    expect(updates.getSnapshot().update).toEqual(info); // the same run compares with the date read at mount
    updates.end();

    updates = updatesOn(h);
    updates.startUpdateCheck();
    await h.settle();
    expect(updates.getSnapshot().update).toBeNull();
    h.fake.answer("check_for_update", { ...info, pubDate: "2026-12-09" });
    await h.advance(6 * 3600 * 1000);
    expect(updates.getSnapshot().update?.pubDate).toBe("2026-12-09");
  });

  it("offers an update without a date until it is dismissed", async () => {
    const info = { version: "1.1.0", pubDate: "", notes: "", url: "u", signature: "", sha256: "" };
    const h = sessionHarness();
    let updates = updatesOn(h);
    h.fake.answer("check_for_update", info);
    updates.startUpdateCheck();
    await h.settle();
    expect(updates.getSnapshot().update).toEqual(info);
    updates.dismissUpdate();
    updates.end();
    updates = updatesOn(h);
    updates.startUpdateCheck();
    await h.settle();
    expect(updates.getSnapshot().update).toBeNull();
  });
});
