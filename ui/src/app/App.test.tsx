import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { Bridge, type FakeBridge } from "../bridge";
import { backEnd, GOOD_KEY } from "../session/testing";

beforeEach(() => {
  vi.useFakeTimers({ now: 2_000_000 });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function page(configure: (fake: FakeBridge) => void = () => {}) {
  const fake = backEnd();
  fake
    .answer("load_config", { app_mode: "agent", input_mode: "Microphone", volume: 0.8, theme: "midnight" })
    .answer("get_app_audio_sessions", [])
    .answer("get_mic_devices", [{ id: "m1", name: "Desk Microphone" }])
    .answer("check_for_update", null);
  for (const cmd of [
    "set_audio_speed",
    "set_stretch_enabled",
    "set_stretch_semitones",
    "set_stretch_formant",
    "set_stretch_tonality",
    "eq_apply_persisted",
    "save_config",
  ])
    fake.answer(cmd, null);
  configure(fake);
  const view = render(
    <StrictMode>
      <App bridge={new Bridge(fake)} />
    </StrictMode>,
  );
  const settle = async () => {
    for (let i = 0; i < 3; ++i) {
      await act(async () => {
        for (let j = 0; j < 30; ++j) await null;
        await vi.advanceTimersByTimeAsync(0);
      });
    }
  };
  const advance = async (ms: number) => {
    await settle();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
    await settle();
  };
  const emit = async (event: string, payload: unknown = null) => {
    fake.emit(event, payload);
    await settle();
  };
  const $ = (sel: string) => view.container.querySelector(sel) as HTMLElement | null;
  return { fake, view, settle, advance, emit, $ };
}

describe("the page", () => {
  it("is themed from its first picture: the theme is on the root before any of its elements is in the document", () => {
    document.documentElement.removeAttribute("data-theme");
    const container = document.body.appendChild(document.createElement("div"));
    const themeWhenInserted: (string | null)[] = [];
    const append = container.appendChild.bind(container);
    container.appendChild = <T extends Node>(node: T): T => {
      themeWhenInserted.push(document.documentElement.getAttribute("data-theme"));
      return append(node);
    };
    render(<App bridge={new Bridge(backEnd())} />, { container });
    expect(themeWhenInserted.length).toBeGreaterThan(0);
    expect(new Set(themeWhenInserted)).toEqual(new Set(["classic"]));
  });

  it("comes up in order under StrictMode with one heartbeat and one set of listeners", async () => {
    const p = page();
    await p.settle();
    const firstMount = p.fake.names().filter((n) => !n.startsWith("set_") && n !== "eq_apply_persisted");
    expect(firstMount.slice(0, 7)).toEqual([
      "check_for_update",
      "window.is_fullscreen",
      "window.is_maximized",
      "get_secure_setting",
      "load_config",
      "get_engine_state",
      "window.show",
    ]);
    expect(p.fake.listenerCount("engine-state")).toBe(1);
    expect(p.fake.listenerCount("audio-level")).toBe(1);
    await p.advance(10_000);
    expect(p.fake.argsOf("ui_heartbeat")).toHaveLength(5);
    expect(document.documentElement.getAttribute("data-theme")).toBe("midnight");
    expect(p.$(".titlebar")).not.toBeNull();
    expect(p.$(".start-btn.start.lit")).not.toBeNull();
    expect(p.$(".history-text-scroll")).not.toBeNull();
    expect(p.$(".mic-selector option[value='m1']")?.textContent).toBe("Desk");
    p.view.unmount();
    expect(p.fake.listenerCount("engine-state")).toBe(0);
    await p.advance(10_000);
    expect(p.fake.argsOf("ui_heartbeat")).toHaveLength(5);
  });

  it("runs a lesson: Start fades in and starts, the meter replaces the microphone, Stop ends it", async () => {
    const p = page();
    await p.settle();
    fireEvent.click(p.$(".start-btn")!);
    await p.settle();
    expect(p.fake.argsOf("start_translation")).toHaveLength(1);
    expect(p.fake.argsOf("start_translation")[0]).toMatchObject({ apiKey: GOOD_KEY, deviceName: "default" });
    expect(p.$(".start-btn")!.hasAttribute("disabled")).toBe(true);
    await p.emit("engine-state", "Connecting");
    expect(p.$(".start-btn.stop.flowing")).not.toBeNull();
    expect(p.$(".waveform-bar")).not.toBeNull();
    expect(p.$(".mic-selector")).toBeNull();
    await p.emit("engine-state", "Streaming");
    await p.advance(5000);
    expect(p.$(".timer-value")!.textContent).toMatch(/^\d\d:\d\d$/);
    expect(p.$(".timer-value")!.textContent).not.toBe("00:00");
    expect((p.$(".titlebar-volume-slider") as HTMLInputElement).value).toBe("0.8");
    fireEvent.click(p.$(".start-btn")!);
    await p.settle();
    expect(p.fake.argsOf("stop_translation")).toHaveLength(1);
    await p.emit("engine-state", "Stopping");
    await p.emit("engine-state", "Idle");
    expect(p.$(".timer-value")!.textContent).toBe("00:00");
    expect(p.$(".mic-selector")).not.toBeNull();
    expect(p.$(".start-btn.start.lit")).not.toBeNull();
  });

  it("without a stored key keeps the title bar and an Options button, and opens Options at Start", async () => {
    const p = page((fake) => fake.fail("get_secure_setting", "Credential not found: apiKey"));
    await p.settle();
    expect(p.$(".titlebar")).not.toBeNull();
    expect(p.$(".gate-body .api-btn")).not.toBeNull();
    expect((p.$(".app-main") as HTMLElement).style.display).toBe("none");
  });

  it("says why the window is empty once Options closes without a key", async () => {
    const p = page((fake) => fake.fail("get_secure_setting", "Credential not found: apiKey"));
    await p.settle();
    fireEvent.click(document.querySelector(".options-footer .footer-btn:not(.primary)")!);
    await p.settle();
    expect(document.querySelector("[role='dialog']")).toBeNull();
    expect(p.$(".gate-body")!.textContent).toBe(
      "An API key is needed to start a lesson.Open Options to sign in with your browser or to enter your key.Options",
    );
  });

  it("shows the still-connecting notice at 15 s and hides it on a key", async () => {
    const p = page();
    await p.settle();
    fireEvent.click(p.$(".start-btn")!);
    await p.emit("engine-state", "Connecting");
    await p.advance(15_000);
    expect(document.querySelector(".still-connecting")?.textContent).toContain("Still connecting...");
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    });
    expect(document.querySelector(".still-connecting")).toBeNull();
  });

  it("sends a quick template from its dialog into a running session", async () => {
    const p = page((fake) => fake.answer("send_text", "sent"));
    await p.settle();
    fireEvent.click(p.$(".start-btn")!);
    await p.emit("engine-state", "Streaming");
    fireEvent.click(p.$(".model-text-popup-btn")!);
    fireEvent.click(
      [...document.querySelectorAll(".quick-template-btn")].find((b) => b.textContent === "Skip this step")!,
    );
    await p.settle();
    expect(p.fake.argsOf("send_text")).toEqual([{ text: "Skip this step" }]);
    expect((p.$(".model-text-input") as HTMLTextAreaElement).value).toBe("");
    expect(document.querySelector(".quick-templates")).toBeNull();
  });
});
