import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bridge, FakeBridge } from "../bridge";
import { browserTimers } from "../lib/timers";
import { LiveControls } from "./LiveControls";

beforeEach(() => vi.useFakeTimers({ now: 10_000 }));
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

const flush = async () => {
  for (let i = 0; i < 20; ++i) await null;
};

function live(state = { shown: "Streaming", reported: "Streaming" }, fake = new FakeBridge()) {
  fake.answer("interrupt_speech", null).answer("diag_log", null);
  const session = { current: state, getSnapshot: () => session.current };
  const controls = new LiveControls({ bridge: new Bridge(fake), timers: browserTimers, session, keyTarget: document });
  controls.begin();
  return { controls, fake, session };
}

describe("capture guard", () => {
  it("ignores presses while a capture runs and within 1.5 s of its end", async () => {
    let finish!: (v: string) => void;
    const fake = new FakeBridge().answer("send_screen_shot", () => new Promise((r) => (finish = r)));
    fake.answer("capture_with_snipping_tool", "ok");
    const { controls } = live(undefined, fake);
    void controls.screenshot();
    await flush();
    void controls.capture();
    await flush();
    expect(fake.names()).toEqual(["send_screen_shot"]);
    finish("ok");
    await flush();
    await vi.advanceTimersByTimeAsync(1400);
    await controls.capture();
    expect(fake.names()).toEqual(["send_screen_shot"]);
    await vi.advanceTimersByTimeAsync(200);
    await controls.capture();
    expect(fake.names()).toEqual(["send_screen_shot", "capture_with_snipping_tool"]);
  });

  it.each([
    [
      "capture",
      "cancelled",
      { captureLabel: "Capture", captureStatus: null, captureQueued: false, captureError: null },
    ],
    ["capture", "queued", { captureLabel: "Capture", captureStatus: "queued", captureQueued: true }],
    ["capture", "sent", { captureLabel: "Capture", captureStatus: "success", captureQueued: false }],
    ["screenshot", "cancelled", { captureLabel: "Screen", captureStatus: "success", captureQueued: false }],
    ["screenshot", "queued", { captureLabel: "Screen", captureStatus: "queued", captureQueued: true }],
    ["screenshot", null, { captureLabel: "Screen", captureStatus: "success" }],
  ] as const)("%s answering %s", async (which, answer, want) => {
    const fake = new FakeBridge().answer("capture_with_snipping_tool", answer).answer("send_screen_shot", answer);
    const { controls } = live(undefined, fake);
    await (which === "capture" ? controls.capture() : controls.screenshot());
    expect(controls.getSnapshot()).toMatchObject(want);
  });

  it("shows a failure's text, and a queued picture turns to success when the next session proves live", async () => {
    const fake = new FakeBridge().fail("send_screen_shot", "Capture failed: no screen");
    const { controls } = live(undefined, fake);
    await controls.screenshot();
    expect(controls.getSnapshot()).toMatchObject({ captureStatus: "error", captureError: "Capture failed: no screen" });
    fake.answer("send_screen_shot", "queued");
    await vi.advanceTimersByTimeAsync(1600);
    await controls.screenshot();
    expect(controls.getSnapshot()).toMatchObject({ captureStatus: "queued", captureError: null });
    controls.sessionLive();
    expect(controls.getSnapshot()).toMatchObject({ captureStatus: "success", captureQueued: false });
  });
});

describe("live text", () => {
  it.each([
    ["sent", "Streaming", { liveText: "", liveTextStatus: null }, true],
    ["no_session", "Streaming", { liveText: "  hello ", liveTextStatus: "No active session" }, true],
    ["empty", "Streaming", { liveText: "  hello ", liveTextStatus: null }, true],
    [{ fail: "Text channel closed" }, "Streaming", { liveTextStatus: "Failed: Text channel closed" }, true],
    ["sent", "Idle", { liveText: "  hello ", liveTextStatus: "Start a session to send text" }, false],
  ] as const)("answer %j while %s", async (answer, shown, want, invoked) => {
    const fake = new FakeBridge();
    if (typeof answer === "object") fake.fail("send_text", answer.fail);
    else fake.answer("send_text", answer);
    const { controls } = live({ shown, reported: shown }, fake);
    controls.setLiveText("  hello ");
    await controls.sendLiveText();
    expect(controls.getSnapshot()).toMatchObject({ ...want, liveTextSending: false });
    expect(fake.argsOf("send_text")).toEqual(invoked ? [{ text: "hello" }] : []);
  });

  it("sends nothing blank, clears the status on typing, and a template goes out at once", async () => {
    const fake = new FakeBridge().answer("send_text", "sent");
    const { controls } = live({ shown: "Idle", reported: "Idle" }, fake);
    controls.setLiveText("   ");
    await controls.sendLiveText();
    expect(controls.getSnapshot().liveTextStatus).toBeNull();
    await controls.sendTemplate("Skip this step");
    expect(controls.getSnapshot()).toMatchObject({
      liveText: "Skip this step",
      liveTextStatus: "Start a session to send text",
    });
    controls.setLiveText("Skip this step!");
    expect(controls.getSnapshot().liveTextStatus).toBeNull();
    expect(fake.names()).not.toContain("send_text");
  });
});

describe("Space", () => {
  function press(target: EventTarget, repeat = false) {
    const e = new KeyboardEvent("keydown", { key: " ", code: "Space", repeat, bubbles: true, cancelable: true });
    target.dispatchEvent(e);
    return e.defaultPrevented;
  }

  it.each([
    ["nothing focused while Streaming", "Streaming", null, false, true],
    ["nothing focused while Connecting", "Connecting", null, false, true],
    ["a held key", "Streaming", null, true, false],
    ["idle", "Idle", null, false, false],
    ["stopping", "Stopping", null, false, false],
    ["the text field", "Streaming", "textarea", false, false],
    ["a select", "Streaming", "select", false, false],
    ["another button", "Streaming", "button", false, false],
    ["editable content", "Streaming", "editable", false, false],
    ["the focused Start button", "Streaming", "start", false, true],
    ["the focused Start button while idle", "Idle", "start", false, false],
  ])("%s", async (_name, reported, focus, repeat, interrupts) => {
    const { controls, fake } = live({ shown: reported, reported });
    controls.installSpaceKey();
    let el: HTMLElement = document.body;
    if (focus) {
      el = document.createElement(focus === "start" ? "button" : focus === "editable" ? "div" : focus);
      if (focus === "start") el.setAttribute("data-start-button", "");
      if (focus === "editable") {
        el.contentEditable = "true";
        Object.defineProperty(el, "isContentEditable", { value: true });
      }
      el.tabIndex = 0;
      document.body.append(el);
      el.focus();
    }
    const prevented = press(el, repeat);
    await flush();
    expect(prevented).toBe(interrupts);
    expect(fake.argsOf("interrupt_speech")).toHaveLength(interrupts ? 1 : 0);
    if (interrupts) expect(fake.argsOf("diag_log")).toEqual([{ msg: "HELP-BUTTON interrupt_speech fired via SPACE" }]);
    controls.end();
    expect(press(el)).toBe(false);
  });
});
