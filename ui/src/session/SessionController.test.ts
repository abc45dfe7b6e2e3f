import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { backEnd, GOOD_KEY, mounted, sessionHarness, started, type Harness } from "./testing";

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("start gate", () => {
  it("opens Options for an empty key and starts nothing", async () => {
    const h = mounted(sessionHarness(), "");
    await h.session.start();
    await h.settle();
    expect(h.session.getSnapshot().optionsOpen).toBe(true);
    expect(h.fake.names()).not.toContain("start_translation");
    expect(h.fake.names()).not.toContain("set_volume");
  });

  it("starts with a key of the wrong shape after a console warning", async () => {
    const h = mounted(sessionHarness(), "not-a-live-key");
    void h.session.start();
    await h.settle();
    expect(h.log.warn).toHaveBeenCalledWith("[START] API key format invalid, but proceeding anyway");
    expect(h.fake.argsOf("start_translation")).toHaveLength(1);
    expect(h.fake.argsOf("start_translation")[0].apiKey).toBe("not-a-live-key");
  });

  it("ignores a second press while the first start holds the lock", async () => {
    const h = mounted(sessionHarness());
    void h.session.start();
    void h.session.start();
    await h.settle();
    void h.session.start();
    await h.settle();
    expect(h.fake.argsOf("start_translation")).toHaveLength(1);
    expect(h.fake.argsOf("diag_log").filter((a) => a.msg === "handleStart called (button/auto)")).toHaveLength(1);
    await h.emit("engine-state", "Connecting");
    expect(h.session.getSnapshot().startLock).toBe(false);
  });

  it("clears the lock and says why when start_translation fails", async () => {
    const fake = sessionHarness().fake.fail("start_translation", "Already running");
    const h = mounted(sessionHarness({}, fake));
    void h.session.start();
    await h.settle();
    expect(h.log.error).toHaveBeenCalledWith("Failed to start:", "Already running");
    expect(h.session.getSnapshot().startLock).toBe(false);
    expect(h.transcript.lines).toEqual(["error Already running"]);
  });
});

describe("start_translation arguments", () => {
  it("sends exactly the fifteen keys for Talk, in order", async () => {
    const h = mounted(sessionHarness());
    h.inputs.value = { ...h.inputs.value, lessonTopic: "  fractions ", reviewWords: ["cat", "dog"], drillWords: "x y" };
    void h.session.start();
    await h.settle();
    const args = h.fake.argsOf("start_translation")[0];
    expect(Object.keys(args)).toEqual([
      "targetLang",
      "sourceLang",
      "mode",
      "agentMode",
      "voice",
      "serverUrl",
      "apiKey",
      "platform",
      "deviceName",
      "inputMode",
      "appPid",
      "agentText",
      "lessonTopic",
      "reviewWords",
      "drillWords",
    ]);
    expect(args).toEqual({
      targetLang: "fr",
      sourceLang: "fr",
      mode: "agent",
      agentMode: "talk",
      voice: "Kore",
      serverUrl: "wss://relay.test",
      apiKey: GOOD_KEY,
      platform: "desktop",
      deviceName: "mic-2",
      inputMode: "Microphone",
      appPid: null,
      agentText: null,
      lessonTopic: "fractions",
      reviewWords: "cat, dog",
      drillWords: null,
    });
  });

  it("sends the drill words in Drill, and nulls for empty texts and lists", async () => {
    const h = mounted(sessionHarness());
    h.inputs.value = { ...h.inputs.value, tutorMode: "drill", lessonTopic: "   ", drillWords: " apple, pear " };
    void h.session.start();
    await h.settle();
    expect(h.fake.argsOf("start_translation")[0]).toMatchObject({
      agentMode: "drill",
      lessonTopic: null,
      reviewWords: null,
      drillWords: "apple, pear",
    });
  });
});

describe("start-up guard", () => {
  it("stops a session still connecting after 20 s with an error line, and never restarts the app", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.advance(15_000);
    expect(h.fake.names()).not.toContain("stop_translation");
    await h.advance(5_000);
    expect(h.fake.argsOf("stop_translation")).toHaveLength(1);
    expect(h.transcript.lines).toContain("error The session did not start within 20 s.");
    expect(h.fake.argsOf("diag_log").map((a) => a.msg)).toContain("STARTUP-GUARD timer fired");
    expect(h.fake.names()).not.toContain("restart_app");
  });

  it("leaves a session that reached Streaming alone, though the guard still notes that it fired", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.emit("engine-state", "Streaming");
    await h.advance(25_000);
    expect(h.fake.argsOf("diag_log").map((a) => a.msg)).toContain("STARTUP-GUARD timer fired");
    expect(h.fake.names()).not.toContain("stop_translation");
  });
});

describe("auto-reconnect", () => {
  const starts = (h: Harness) => h.fake.argsOf("start_translation").length;

  it("retries a start that cannot open the microphone after 2, 4 and 6 s, then gives up with a line", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    const waits: number[] = [];
    for (let attempt = 1; attempt <= 3; ++attempt) {
      await h.emit("engine-error", "No input device");
      await h.emit("engine-state", "Error");
      const before = starts(h);
      let waited = 0;
      while (starts(h) === before && waited < 10_000) {
        await h.advance(500);
        waited += 500;
      }
      waits.push(waited);
      await h.settle();
      await h.emit("engine-state", "Connecting");
    }
    expect(waits).toEqual([2000, 4000, 6000]);
    await h.emit("engine-error", "No input device");
    await h.emit("engine-state", "Error");
    await h.advance(20_000);
    expect(starts(h)).toBe(4);
    expect(h.transcript.lines.filter((l) => l === "error Gave up reconnecting after 3 attempts.")).toHaveLength(1);
  });

  it.each([
    ["the learner stopped", true, []],
    ["Idle follows the error within 2 s", false, ["Idle"]],
  ] as const)("arms nothing when %s", async (_name, userStopped, after) => {
    const h = mounted(sessionHarness());
    h.fake.answer("was_user_stopped", userStopped);
    await started(h);
    await h.emit("engine-state", "Streaming");
    await h.emit("engine-error", "Provider session error: closed");
    await h.advance(1500);
    for (const state of after) await h.emit("engine-state", state);
    await h.advance(10_000);
    expect(starts(h)).toBe(1);
  });

  it("drops an answer of was_user_stopped that arrives after the state moved on", async () => {
    const fake = sessionHarness().fake;
    let answer!: (v: boolean) => void;
    fake.answer("was_user_stopped", () => new Promise<boolean>((r) => (answer = r)));
    const h = mounted(sessionHarness({}, fake));
    await started(h);
    await h.emit("engine-state", "Error");
    await h.emit("engine-state", "Idle");
    answer(false);
    await h.advance(10_000);
    expect(starts(h)).toBe(1);
  });

  it("leaves the engine's own retries alone, and shows the session running again once the tutor speaks", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.emit("engine-state", "Streaming");
    await h.emit("engine-error", "Network error — retrying in 1s (attempt 1/3)");
    expect(h.session.getSnapshot().shown).toBe("Error");
    await h.advance(10_000);
    expect(starts(h)).toBe(1);
    expect(h.session.reconnects).toBe(0);
    expect(h.transcript.lines.filter((l) => l.includes("Already running"))).toEqual([]);
    await h.emit("audio-level", { input: 0.1, output: 0.2, buffer_ms: 0, total_ms: 480 });
    expect(h.session.getSnapshot().shown).toBe("Streaming");
  });

  it("counts from the learner's start: a session proved live or a new press resets the count", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.emit("engine-state", "Error");
    await h.advance(2000);
    await h.emit("engine-state", "Connecting");
    expect(h.session.reconnects).toBe(1);
    await h.emit("engine-state", "Streaming");
    expect(h.session.reconnects).toBe(1); // Streaming comes before the relay answered
    await h.emit("audio-level", { input: 0.1, output: 0, buffer_ms: 0, total_ms: 0 });
    expect(h.session.reconnects).toBe(1);
    await h.emit("audio-level", { input: 0.1, output: 0.2, buffer_ms: 0, total_ms: 480 });
    expect(h.session.reconnects).toBe(0);
  });
});

describe("mounting again", () => {
  it("keeps one heartbeat and one set of listeners across a second mount", async () => {
    const h = sessionHarness();
    for (let i = 0; i < 2; ++i) {
      h.session.end();
      h.clock.end();
      h.session.begin();
      h.clock.begin();
      h.session.subscribeEvents();
      h.clock.startHeartbeat(() => h.session.getSnapshot().reported);
    }
    await h.advance(10_000);
    expect(h.fake.argsOf("ui_heartbeat")).toHaveLength(5);
    expect(h.fake.listenerCount("engine-state")).toBe(1);
    h.session.end();
    h.clock.end();
    expect(h.fake.listenerCount("engine-state")).toBe(0);
    await h.advance(10_000);
    expect(h.fake.argsOf("ui_heartbeat")).toHaveLength(5);
  });
});

describe("a page loaded while the engine runs", () => {
  // The page's process died mid-lesson and the page was loaded again: it asks the engine instead of showing Start.
  it.each([
    ["Streaming", "Streaming", true],
    ["Connecting", "Connecting", true],
    ["Stopping", "Stopping", false],
    ["Idle", "Idle", false],
    ['Error("Network error: reset")', "Idle", false],
  ])("engine %s shows %s", async (answer, shown, timeRuns) => {
    const fake = backEnd().answer("get_engine_state", answer);
    const h = mounted(sessionHarness({}, fake));
    h.session.askEngineState();
    await h.advance(4000);
    expect(h.session.getSnapshot().shown).toBe(shown);
    const beats = h.fake.argsOf("ui_heartbeat");
    expect(beats.at(-1)?.uiState).toBe(shown);
    expect(h.clock.getSnapshot().sessionTime !== "00:00").toBe(timeRuns);
    expect(h.fake.argsOf("start_translation")).toHaveLength(0);
    const told = h.fake.argsOf("diag_log").some((a) => /when the page loaded/.test(String(a.msg)));
    expect(told).toBe(shown !== "Idle");
  });

  it("leaves a newer engine-state event alone", async () => {
    let answer: (v: unknown) => void = () => {};
    const fake = backEnd().answer("get_engine_state", () => new Promise((r) => (answer = r)));
    const h = mounted(sessionHarness({}, fake));
    h.session.askEngineState();
    await h.settle();
    await h.emit("engine-state", "Stopping");
    answer("Streaming");
    await h.settle();
    expect(h.session.getSnapshot().shown).toBe("Stopping");
  });
});

describe("ui-desync", () => {
  it.each([
    [
      true,
      "A sync error was detected while translating. The connection has been stopped and the server has been notified. Press Start to run again.",
      "Sync error detected - connection stopped and reported to the server. Press Start to run again.",
    ],
    [
      false,
      "A sync error was detected while translating. The connection has been stopped. Press Start to run again.",
      "Sync error detected - connection stopped. Press Start to run again.",
    ],
  ])("reported %s: says so in the dialog or the 6 s notice, and never restarts", async (reported, dialog, inline) => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.emit("engine-state", "Streaming");
    await h.emit("ui-desync", { reported });
    expect(h.session.getSnapshot()).toMatchObject({ shown: "Idle", reported: "Idle" });
    expect(h.clock.getSnapshot().sessionTime).toBe("00:00");
    expect(h.fake.calls.find((c) => c.name === "dialog.message")?.args).toEqual({
      message: dialog,
      title: "Sync Error",
      kind: "warning",
    });

    h.fake.fail("dialog.message", "no dialogs");
    await h.emit("ui-desync", { reported });
    expect(h.session.getSnapshot().desyncNotice).toBe(inline);
    await h.advance(5900);
    expect(h.session.getSnapshot().desyncNotice).toBe(inline);
    await h.advance(200);
    expect(h.session.getSnapshot().desyncNotice).toBeNull();
    expect(h.fake.names()).not.toContain("restart_app");
  });
});

describe("authentication errors", () => {
  it("stop once and open Options once for a burst of 100", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    let opened = 0;
    let was = h.session.getSnapshot().optionsOpen;
    h.session.subscribe(() => {
      const now = h.session.getSnapshot().optionsOpen;
      if (now && !was) opened++;
      was = now;
    });
    for (let i = 0; i < 100; ++i) h.fake.emit("engine-error", "Connect failed (403): invalid customer");
    await h.settle();
    expect(h.fake.argsOf("stop_translation")).toHaveLength(1);
    expect(opened).toBe(1);
    expect(h.session.getSnapshot()).toMatchObject({ apiKey: GOOD_KEY, startLock: true });
    h.session.closeOptions();
    await h.advance(5000);
    await h.emit("engine-error", "Unauthorized");
    expect(h.fake.argsOf("stop_translation")).toHaveLength(2);
  });
});

describe("wrong-shaped events", () => {
  it("are clamped or ignored without a throw", async () => {
    const h = mounted(sessionHarness());
    await started(h);
    await h.emit("engine-state", "Streaming");
    for (const payload of [{ input: "0.5", output: null }, { input: Number.NaN, output: undefined }, null, "loud"])
      await h.emit("audio-level", payload);
    expect([h.levels.input, h.levels.output]).toEqual([0, 0]);
    await h.emit("audio-level", { input: 1e9, output: -4 });
    expect([h.levels.input, h.levels.output]).toEqual([1, 0]);

    await h.emit("engine-state", "Exploded");
    await h.emit("engine-state", 42);
    expect(h.session.getSnapshot().shown).toBe("Streaming");

    await h.emit("translation-delta", null);
    await h.emit("translation-delta", { text: 7 });
    await h.emit("input-text", { text: "   ", total_ms: 0 });
    await h.emit("engine-error", null);
    expect(h.transcript.lines).toEqual([]);
    await h.emit("engine-error", '<img src=x onerror="alert(1)">');
    expect(h.transcript.lines).toEqual(['error <img src=x onerror="alert(1)">']);
  });

  it("passes text to the transcript only while the engine is not idle", async () => {
    const h = mounted(sessionHarness());
    await h.emit("translation-delta", { text: "early", total_ms: 1 });
    await h.emit("turn-start");
    await started(h);
    await h.emit("translation-delta", { text: "Hi", total_ms: 1 });
    await h.emit("translation", { text: "Hi there.", total_ms: 1 });
    await h.emit("input-text", { text: "hello", total_ms: 1 });
    await h.emit("sentence-segment", { text: "x", total_ms: 1 });
    await h.emit("translation-done");
    await h.emit("engine-state", "Idle");
    expect(h.transcript.lines).toEqual([
      "turn-start",
      "delta Hi",
      "text Hi there.",
      "user hello",
      "segment",
      "turn-done",
    ]);
    expect(h.transcript.idles).toBe(1);
  });
});

describe("close path", () => {
  it("tries restart_app, then destroying the window, then closing the page", async () => {
    const closePage = vi.fn();
    const h = sessionHarness({ closePage });
    h.fake.fail("restart_app", "Command restart_app not found").fail("window.destroy", "gone");
    mounted(h);
    h.session.watchCloseRequests();
    const mayClose = await h.fake.requestClose();
    await h.settle();
    expect(mayClose).toBe(false);
    expect(h.fake.names()).toEqual(expect.arrayContaining(["restart_app", "window.destroy"]));
    expect(closePage).toHaveBeenCalledTimes(1);
  });
});

describe("auto-stop", () => {
  it("stops 60 s after the latest start for one minute, and Stop cancels it", async () => {
    const h = mounted(sessionHarness());
    h.inputs.value = { ...h.inputs.value, autoStopMinutes: 1 };
    await started(h);
    await h.emit("engine-state", "Streaming");
    await h.advance(59_000);
    expect(h.fake.names()).not.toContain("stop_translation");
    await h.advance(1000);
    expect(h.fake.argsOf("stop_translation")).toHaveLength(1);
    expect(h.fake.argsOf("diag_log").map((a) => a.msg)).toContain("Auto-stop after 1 min");

    await h.emit("engine-state", "Idle");
    await started(h);
    void h.session.stop();
    await h.emit("engine-state", "Idle");
    await h.advance(120_000);
    expect(h.fake.argsOf("stop_translation")).toHaveLength(2);
  });

  // The page's process died mid-lesson and the page was loaded again: the lesson's own auto-stop still ends it, counted
  // from the lesson's start (the engine's running time), not from the new page's.
  it.each([
    ["00:40", 1, 20_000],
    ["01:59", 2, 1000],
    ["01:30", 1, 0],
    ["01:00:00", 90, 30 * 60_000],
  ])("a page loaded when the lesson had run %s stops it %d min after its start", async (ran, minutes, left) => {
    const fake = backEnd().answer("get_engine_state", "Streaming").answer("get_session_time", ran);
    const h = mounted(sessionHarness({}, fake));
    h.inputs.value = { ...h.inputs.value, autoStopMinutes: minutes };
    h.session.askEngineState();
    await h.settle();
    if (left > 0) {
      await h.advance(left - 1);
      expect(h.fake.names()).not.toContain("stop_translation");
    }
    await h.advance(1);
    expect(h.fake.argsOf("stop_translation")).toHaveLength(1);
    expect(h.fake.argsOf("diag_log").map((a) => a.msg)).toContain(`Auto-stop after ${minutes} min`);
  });

  it("a page loaded while no lesson runs, or without an auto-stop, arms nothing", async () => {
    for (const [engine, minutes] of [
      ["Idle", 1],
      ["Streaming", 0],
    ] as const) {
      const fake = backEnd().answer("get_engine_state", engine).answer("get_session_time", "05:00");
      const h = mounted(sessionHarness({}, fake));
      h.inputs.value = { ...h.inputs.value, autoStopMinutes: minutes };
      h.session.askEngineState();
      await h.advance(10 * 60_000);
      expect(h.fake.names()).not.toContain("stop_translation");
    }
  });
});
