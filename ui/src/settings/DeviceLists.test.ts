import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bridge } from "../bridge";
import { browserTimers } from "../lib/timers";
import { DeviceLists } from "./DeviceLists";
import { micLabel } from "./uiConfig";
import { sessionHarness, type Harness } from "../session/testing";

beforeEach(() => {
  vi.useFakeTimers({ now: 5_000_000 });
  localStorage.clear();
  document.body.className = "";
});
afterEach(() => vi.useRealTimers());

function devicesOn(h: Harness) {
  h.fake.answer("get_app_audio_sessions", []).answer("get_mic_devices", []);
  const devices = new DeviceLists(new Bridge(h.fake), browserTimers, h.log);
  devices.begin();
  return devices;
}

describe("device lists", () => {
  it("lists microphones without the word, trimmed, keeping the inner blanks", () => {
    expect(micLabel("  Microphone (USB Audio)")).toBe("(USB Audio)");
    expect(micLabel("Front MICROPHONE Array")).toBe("Front  Array");
    expect(micLabel("Headset")).toBe("Headset");
  });

  it("keeps only well-formed microphone entries", async () => {
    const h = sessionHarness();
    const devices = devicesOn(h);
    h.fake.answer("get_mic_devices", [{ id: "a", name: "A" }, { id: 3, name: "B" }, null, "c"]);
    devices.startDevicePolling();
    await h.advance(5000);
    expect(devices.getSnapshot().mics).toEqual([{ id: "a", name: "A" }]);
    await h.advance(5000);
    expect(h.fake.argsOf("get_mic_devices")).toHaveLength(2);
  });

  it("changes nothing when a poll answers what the lists already hold", async () => {
    const h = sessionHarness();
    const devices = devicesOn(h);
    const apps = [{ pid: 7, name: "player", icon: "", path: "/usr/bin/player", role: "music" }];
    h.fake.answer("get_app_audio_sessions", apps).answer("get_mic_devices", [{ id: "a", name: "A" }]);
    devices.startDevicePolling();
    await h.advance(5000);
    const held = devices.getSnapshot();
    let notified = 0;
    devices.subscribe(() => notified++);
    // Equal answers in new arrays, then a changed one.
    h.fake.answer(
      "get_app_audio_sessions",
      apps.map((a) => ({ ...a })),
    );
    await h.advance(5000);
    await h.advance(5000);
    expect(notified).toBe(0);
    expect(devices.getSnapshot()).toBe(held);
    h.fake.answer("get_mic_devices", [
      { id: "a", name: "A" },
      { id: "b", name: "B" },
    ]);
    await h.advance(5000);
    expect(notified).toBe(1);
    expect(devices.getSnapshot().mics).toHaveLength(2);
  });
});
