import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bridge } from "../bridge";
import { browserTimers } from "../lib/timers";
import { sessionHarness, type Harness } from "../session/testing";
import { DeviceLists } from "./DeviceLists";
import { SettingsController } from "./SettingsController";
import { readStored, readStoredWords, writeStored } from "./storage";
import { checkLoadedConfig, DEFAULT_UI_CONFIG, nextSaveRecord, sliderSpeed } from "./uiConfig";

const BACK_END_RECORD = {
  theme: "ocean",
  volume: 0.6,
  speed: 1.25,
  target_lang: "de",
  voice: "Kore",
  font_size: 18,
  font_color: "#112233",
  app_mode: "agent",
  input_mode: "Microphone",
  selected_mic: "usb-1",
  selected_app_pid: 4242,
  auto_stop_minutes: 15,
  stretch_enabled: true,
  stretch_semitones: -2,
  stretch_formant: 1.5,
  stretch_tonality: 0.25,
  window_width: 640,
};

beforeEach(() => {
  vi.useFakeTimers({ now: 5_000_000 });
  localStorage.clear();
  document.body.className = "";
  document.documentElement.removeAttribute("data-theme"); // a page as the build writes it sets its own
  document.documentElement.removeAttribute("data-app-mode");
});
afterEach(() => vi.useRealTimers());

function settingsOn(h: Harness, record: unknown = BACK_END_RECORD) {
  h.fake.answer("load_config", record);
  for (const cmd of [
    "set_audio_speed",
    "set_stretch_enabled",
    "set_stretch_semitones",
    "set_stretch_formant",
    "set_stretch_tonality",
    "eq_apply_persisted",
    "save_config",
    "set_fullscreen",
  ])
    h.fake.answer(cmd, null);
  h.fake.answer("get_app_audio_sessions", []).answer("get_mic_devices", []).answer("check_for_update", null);
  const settings = new SettingsController({
    bridge: new Bridge(h.fake),
    timers: browserTimers,
    volume: h.volume,
    root: document.documentElement,
    log: h.log,
  });
  h.session.begin();
  h.session.setApiKey("vxa_lve_" + "k".repeat(43));
  settings.begin();
  return settings;
}

describe("loaded configuration", () => {
  it("holds the volume at 0.05 and pushes the six playback settings in order", async () => {
    const h = sessionHarness();
    const settings = settingsOn(h);
    settings.loadConfig();
    await h.settle();
    expect(h.fake.calls.map((c) => [c.name, c.args])).toEqual([
      ["load_config", {}],
      ["set_volume", { volume: 0.05 }],
      ["set_audio_speed", { speed: 1.25 }],
      ["set_stretch_enabled", { enabled: true }],
      ["set_stretch_semitones", { semitones: -2 }],
      ["set_stretch_formant", { semitones: 1.5 }],
      ["set_stretch_tonality", { tonality: 0.25 }],
      ["eq_apply_persisted", {}],
    ]);
    expect(h.volume.getSnapshot()).toMatchObject({ volume: 0.05, targetVolume: 0.6, volumeHeld: true });
    expect(settings.getSnapshot()).toMatchObject({
      theme: "ocean",
      fontSize: 18,
      autoStopMinutes: 15,
      configLoaded: true,
    });
    expect(document.documentElement.getAttribute("data-theme")).toBe("ocean");
    expect(document.documentElement.style.getPropertyValue("--history-text-color")).toBe("#112233");
  });

  it("switches a translate record to application input and keeps Start's list gate until the first poll", async () => {
    const h = sessionHarness();
    const settings = settingsOn(h, { ...DEFAULT_UI_CONFIG, app_mode: "translate", input_mode: "Microphone" });
    const devices = new DeviceLists(new Bridge(h.fake), browserTimers, h.log);
    devices.begin();
    settings.loadConfig();
    devices.startDevicePolling();
    await h.settle();
    expect(settings.getSnapshot()).toMatchObject({
      appMode: "translate",
      inputMode: "Application",
    });
    expect(devices.getSnapshot().appListLoading).toBe(true);
    await h.advance(4900);
    expect(devices.getSnapshot().appListLoading).toBe(true);
    await h.advance(100);
    expect(devices.getSnapshot().appListLoading).toBe(false);
  });

  it.each([
    ["not a record", [1, 2]],
    ["failure", undefined],
  ])("a %s changes nothing but marks the record loaded", async (_n, answer) => {
    const h = sessionHarness();
    const settings = settingsOn(h);
    if (answer === undefined) h.fake.fail("load_config", "boom");
    else h.fake.answer("load_config", answer);
    settings.loadConfig();
    await h.settle();
    expect(settings.getSnapshot()).toMatchObject({ configLoaded: true, theme: "classic" });
    expect(h.volume.getSnapshot().volumeHeld).toBe(false);
  });

  it("replaces absurd values by defaults, keeps unknown keys and raises a tiny volume to 0.05", () => {
    const rec = checkLoadedConfig({
      theme: "neon",
      volume: 0.01,
      speed: 1e9,
      font_size: 13,
      font_color: "red; background:url(x)",
      auto_stop_minutes: 7,
      stretch_semitones: 30,
      stretch_formant: Number.NaN,
      stretch_tonality: "0.5",
      selected_app_pid: 1.5,
      target_lang: null,
      extra: { kept: true },
    })!;
    expect(rec).toMatchObject({
      theme: "classic",
      volume: 0.01,
      speed: 0.35,
      font_size: 24,
      font_color: "#000000",
      auto_stop_minutes: 0,
      stretch_semitones: 0,
      stretch_formant: 0,
      stretch_tonality: 0,
      selected_app_pid: null,
      target_lang: "vi",
      extra: { kept: true },
    });
    expect(checkLoadedConfig({ font_color: "" })!.font_color).toBe("");
    expect(checkLoadedConfig("text")).toBeNull();
  });

  it("gives a record volume of 0.01 the target 0.05", async () => {
    const h = sessionHarness();
    const settings = settingsOn(h, { ...BACK_END_RECORD, volume: 0.01 });
    settings.loadConfig();
    await h.settle();
    expect(h.volume.getSnapshot().targetVolume).toBe(0.05);
  });
});

describe("the served theme", () => {
  it.each([
    ["midnight", "midnight"],
    ["classic", "classic"],
    ["sepia", DEFAULT_UI_CONFIG.theme],
    [null, DEFAULT_UI_CONFIG.theme],
  ])("starts in the theme %s the page was served in, until its settings say otherwise", async (served, first) => {
    if (served) document.documentElement.setAttribute("data-theme", served);
    const h = sessionHarness();
    const settings = settingsOn(h);
    expect(settings.getSnapshot().theme).toBe(first);
    expect(document.documentElement.getAttribute("data-theme")).toBe(first);
    settings.loadConfig();
    await h.settle();
    expect(settings.getSnapshot().theme).toBe("ocean");
    expect(settings.saveRecord.theme).toBe("ocean");
  });
});

describe("the served app mode", () => {
  // Served in the stored mode, the page draws that mode's screen from the start; what the record then sets is what
  // it set when every page started in the default mode.
  it.each([
    // served, its first app and input mode, the record's app and input mode, the input mode after the load
    ["translate", "translate", "Application", "translate", "Microphone", "Application"],
    ["translate", "translate", "Application", "agent", "Microphone", "Microphone"],
    ["agent", "agent", "Microphone", "translate", "Microphone", "Application"],
    ["Translate", "agent", "Microphone", "translate", "Application", "Application"],
    [null, "agent", "Microphone", "agent", "Application", "Application"],
  ])("served %s: starts in %s with %s input; a record of %s with %s input leaves %s input", async (...c) => {
    const [served, firstMode, firstInput, recordMode, recordInput, inputAfter] = c;
    if (served) document.documentElement.setAttribute("data-app-mode", served);
    const h = sessionHarness();
    const settings = settingsOn(h, { ...BACK_END_RECORD, app_mode: recordMode, input_mode: recordInput });
    expect([settings.getSnapshot().appMode, settings.getSnapshot().inputMode]).toEqual([firstMode, firstInput]);
    settings.loadConfig();
    await h.settle();
    expect([settings.getSnapshot().appMode, settings.getSnapshot().inputMode]).toEqual([recordMode, inputAfter]);
  });
});

describe("the transcript's text colour", () => {
  // The built-in record's black is no choice of the learner's: the theme's own text colour shows (black on the dark
  // themes was unreadable), while the record keeps the value it came with.
  it.each([
    ["the built-in black", "#000000", ""],
    ["no colour", "", ""],
    ["a picked colour", "#ffcc00", "#ffcc00"],
    ["a picked colour in capitals", "#FFCC00", "#FFCC00"],
  ])("%s (%j) on a dark theme gives the property %j", async (_, color, property) => {
    document.documentElement.style.setProperty("--history-text-color", "#123456");
    const h = sessionHarness();
    const settings = settingsOn(h, { ...BACK_END_RECORD, theme: "midnight", font_color: color });
    settings.loadConfig();
    await h.settle();
    expect(document.documentElement.style.getPropertyValue("--history-text-color")).toBe(property);
    await h.advance(1000);
    settings.setTheme("forest");
    await h.advance(500);
    expect(h.fake.argsOf("save_config").map((a) => (a.config as { font_color: string }).font_color)).toEqual([color]);
  });

  it("follows a colour the learner picks, and back to the theme's when black is picked", async () => {
    const h = sessionHarness();
    const settings = settingsOn(h, { ...BACK_END_RECORD, font_color: "#000000" });
    settings.loadConfig();
    await h.settle();
    settings.setFontColor("#aabbcc");
    expect(document.documentElement.style.getPropertyValue("--history-text-color")).toBe("#aabbcc");
    settings.setFontColor("#000000");
    expect(document.documentElement.style.getPropertyValue("--history-text-color")).toBe("");
  });
});

describe("saving", () => {
  it("saves a change made while the start volume is held with the volume a start fades up to, never the held one", async () => {
    const h = sessionHarness();
    const settings = settingsOn(h);
    settings.loadConfig();
    await h.settle();
    await h.advance(1000);
    expect(h.fake.names()).not.toContain("save_config");
    settings.setTheme("forest");
    await h.advance(499);
    expect(h.fake.names()).not.toContain("save_config");
    await h.advance(1);
    expect(h.fake.argsOf("save_config")).toEqual([{ config: { ...BACK_END_RECORD, theme: "forest", volume: 0.6 } }]);

    void h.session.start();
    await h.advance(2000);
    settings.setFontSize(20);
    await h.advance(4000);
    // The fade's steps keep the record at the target: one more save, of the font size, after the last change.
    const during = h.fake.argsOf("save_config");
    expect(during).toHaveLength(2);
    expect(during[1].config).toMatchObject({ theme: "forest", volume: 0.6, font_size: 20 });

    settings.setTheme("midnight");
    await h.advance(200);
    settings.setTheme("luxury");
    await h.advance(200);
    settings.setTonality(0.3);
    await h.advance(499);
    expect(h.fake.argsOf("save_config")).toHaveLength(2);
    await h.advance(1);
    const saved = h.fake.argsOf("save_config");
    expect(saved).toHaveLength(3);
    expect(saved[2].config).toEqual({
      ...BACK_END_RECORD,
      theme: "luxury",
      volume: 0.6,
      font_size: 20,
      stretch_tonality: 0.3,
      stretch_enabled: true,
    });
  });

  it("turns voice shifting on only when a tone value is set, and sends whole numbers", () => {
    const base = { ...DEFAULT_UI_CONFIG };
    const values = {
      ...base,
      font_size: 18.0000001,
      auto_stop_minutes: 5.4,
      stretch_semitones: 0,
      stretch_formant: 0,
      stretch_tonality: 0,
    };
    expect(nextSaveRecord({ ...base, stretch_enabled: true }, values)).toMatchObject({
      stretch_enabled: false,
      font_size: 18,
      auto_stop_minutes: 5,
    });
    expect(nextSaveRecord(base, { ...values, stretch_tonality: 0.3 }).stretch_enabled).toBe(true);
  });
});

describe("speed", () => {
  it.each([
    [1.234, 1.23],
    [0.4, 0.5],
    [3, 2],
    [0.95, 0.95],
  ])("a slider move to %s sends %s", async (v, sent) => {
    expect(sliderSpeed(v)).toBe(sent);
    const h = sessionHarness();
    const settings = settingsOn(h);
    settings.setSpeedFromSlider(v);
    await h.settle();
    expect(h.fake.argsOf("set_audio_speed")).toEqual([{ speed: sent }]);
    expect(settings.getSnapshot().speed).toBe(sent);
  });
});

describe("web storage", () => {
  it("reads the fallback for bad JSON, wrong kinds and a throwing storage", () => {
    localStorage.setItem("kyvelmora.reviewWords", "{not json");
    expect(readStored("reviewWords", ["x"])).toEqual(["x"]);
    localStorage.setItem("kyvelmora.reviewWords", JSON.stringify(["a", 3, null, "b", ...Array(130).fill("w")]));
    const words = readStoredWords("reviewWords");
    expect(words).toHaveLength(120);
    expect(words.every((w) => typeof w === "string")).toBe(true);
    const get = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("SecurityError");
    });
    const set = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("QuotaExceeded");
    });
    expect(readStored("fullMode", false)).toBe(false);
    expect(() => writeStored("fullMode", true)).not.toThrow();
    get.mockRestore();
    set.mockRestore();
  });
});
