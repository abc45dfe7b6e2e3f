import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bridge } from "../bridge";
import { readStored, writeStored } from "./storage";
import { TextMode } from "./TextMode";
import { sessionHarness, type Harness } from "../session/testing";

beforeEach(() => {
  vi.useFakeTimers({ now: 5_000_000 });
  localStorage.clear();
  document.body.className = "";
});
afterEach(() => vi.useRealTimers());

function textModeOn(h: Harness) {
  h.fake.answer("set_fullscreen", null);
  const mode = new TextMode({ bridge: new Bridge(h.fake), body: document.body, keyTarget: document });
  mode.begin();
  return mode;
}

describe("fullscreen text mode", () => {
  it("follows the window at start-up over the stored flag", async () => {
    writeStored("fullMode", true);
    const h = sessionHarness();
    const mode = textModeOn(h);
    h.fake.answer("window.is_fullscreen", false).answer("window.is_maximized", false);
    expect(mode.getSnapshot().fullMode).toBe(true);
    mode.checkWindow();
    await h.settle();
    expect(mode.getSnapshot()).toMatchObject({ textMode: false, fullMode: false });
    expect(readStored("fullMode", null)).toBe(true); // the check stores nothing
  });

  it("enters for a maximised window even when its question about fullscreen fails", async () => {
    const h = sessionHarness();
    const mode = textModeOn(h);
    h.fake.fail("window.is_fullscreen", "no").answer("window.is_maximized", true);
    mode.checkWindow();
    await h.settle();
    expect(mode.getSnapshot()).toMatchObject({ textMode: true, fullMode: true });
    expect(document.body.classList.contains("fullscreen-text-mode")).toBe(true);
  });

  it("enters with the button, leaves with Escape, and stores both", async () => {
    const h = sessionHarness();
    const mode = textModeOn(h);
    mode.toggleFullMode();
    await h.settle();
    expect(mode.getSnapshot()).toMatchObject({ textMode: true, fullMode: true });
    expect(readStored("fullMode", null)).toBe(true);
    const esc = new KeyboardEvent("keydown", { key: "Escape", cancelable: true });
    document.dispatchEvent(esc);
    await h.settle();
    expect(esc.defaultPrevented).toBe(true);
    expect(mode.getSnapshot()).toMatchObject({ textMode: false, fullMode: false });
    expect(readStored("fullMode", null)).toBe(false);
    expect(h.fake.argsOf("set_fullscreen")).toEqual([{ fullscreen: true }, { fullscreen: false }]);
    expect(document.body.classList.contains("fullscreen-text-mode")).toBe(false);
  });
});
