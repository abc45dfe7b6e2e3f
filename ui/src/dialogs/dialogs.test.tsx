import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "../app/App";
import { Bridge, FakeBridge, type UpdateInfo } from "../bridge";
import { browserTimers } from "../lib/timers";
import { backEnd, sessionHarness } from "../session/testing";
import { SettingsController } from "../settings/SettingsController";
import { UpdateDialog, progressPercent } from "./UpdateDialog";
import { TONE_ROWS, VoiceToneDialog } from "./VoiceToneDialog";

beforeEach(() => {
  vi.useFakeTimers({ now: 3_000_000 });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  for (const m of ["log", "warn", "error", "debug"] as const) vi.spyOn(console, m).mockImplementation(() => {});
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const flush = async () => {
  for (let i = 0; i < 3; ++i)
    await act(async () => {
      for (let j = 0; j < 30; ++j) await null;
      await vi.advanceTimersByTimeAsync(0);
    });
};

function page(configure: (fake: FakeBridge) => void) {
  const fake = backEnd();
  fake.answer("load_config", null).answer("get_app_audio_sessions", []).answer("get_mic_devices", []);
  fake.answer("check_for_update", null).answer("set_audio_speed", null).answer("set_secure_setting", null);
  configure(fake);
  const view = render(
    <StrictMode>
      <App bridge={new Bridge(fake)} />
    </StrictMode>,
  );
  return { fake, view };
}

const $ = (sel: string) => document.querySelector(sel) as HTMLElement | null;
const keyField = () => $("#options-api-key") as HTMLInputElement;
// The last button with that text: dialogs come after the main interface in the page.
const button = (text: string) =>
  [...document.querySelectorAll("button")].reverse().find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

describe("API key gate and Options", () => {
  it("without a stored key shows Options and the title bar; one typed character brings the interface back", async () => {
    const { fake } = page((f) => f.fail("get_secure_setting", "Credential not found: apiKey"));
    await flush();
    expect($(".options-dialog")).not.toBeNull();
    expect(document.activeElement).toBe(keyField());
    expect($(".titlebar")).not.toBeNull();
    expect(($(".app-main") as HTMLElement).style.display).toBe("none");
    fireEvent.change(keyField(), { target: { value: "k" } });
    expect(($(".app-main") as HTMLElement).style.display).toBe("contents");
    fireEvent.click(button("Close"));
    expect($(".options-dialog")).toBeNull();
    expect(fake.names()).not.toContain("set_secure_setting");
    expect(JSON.stringify({ ...localStorage })).not.toContain('"k"');
  });

  it.each([
    ["Save", "my-key", [{ key: "apiKey", value: "my-key" }]],
    ["overlay", "my-key", [{ key: "apiKey", value: "my-key" }]],
    ["Enter", "my-key", [{ key: "apiKey", value: "my-key" }]],
    ["Escape", "my-key", []],
    ["Save", "", []],
  ])("%s with %j stores %j and closes", async (how, typed, stored) => {
    const { fake } = page((f) => f.answer("get_secure_setting", ""));
    await flush();
    fireEvent.change(keyField(), { target: { value: typed } });
    if (how === "Save") fireEvent.click(button("Save"));
    else if (how === "overlay") fireEvent.click($(".options-dialog")!.parentElement!);
    else fireEvent.keyDown(keyField(), { key: how });
    await flush();
    expect($(".options-dialog")).toBeNull();
    expect(fake.argsOf("set_secure_setting")).toEqual(stored);
    expect(Object.values({ ...localStorage }).join()).not.toContain("my-key");
  });

  it.each(["Save", "overlay", "Enter"])(
    "%s with a credential store that refuses says so and keeps the key for this run",
    async (how) => {
      const refused =
        "Failed to store credential: Couldn't access platform secure storage: Cannot create an item in a locked collection";
      const { fake } = page((f) => f.answer("get_secure_setting", "").fail("set_secure_setting", refused));
      await flush();
      fireEvent.change(keyField(), { target: { value: "my-key" } });
      if (how === "Save") fireEvent.click(button("Save"));
      else if (how === "overlay") fireEvent.click($(".options-dialog")!.parentElement!);
      else fireEvent.keyDown(keyField(), { key: how });
      await flush();
      expect(fake.argsOf("set_secure_setting")).toEqual([{ key: "apiKey", value: "my-key" }]);
      expect($(".options-dialog")).not.toBeNull();
      expect($(".options-store-error")?.textContent).toBe(`The key could not be stored: ${refused}`);
      expect(keyField().value).toBe("my-key");
      fireEvent.click(button("Close"));
      expect($(".options-dialog")).toBeNull();
      expect(($(".app-main") as HTMLElement).style.display).toBe("contents");
      // Opened again, the dialog still holds the key, without the old complaint.
      fireEvent.click($(".header-row .api-btn")!);
      expect(keyField().value).toBe("my-key");
      expect($(".options-store-error")).toBeNull();
    },
  );

  it("signs in through the browser: a banner for a second, then the key is set, stored and Options closes", async () => {
    const { fake } = page((f) => f.answer("get_secure_setting", "").answer("desktop_browser_auth", "vxa_lve_new"));
    await flush();
    fireEvent.click(button("Sign in with browser"));
    await flush();
    expect($(".signin-banner")?.textContent).toContain("Signed in successfully!");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(999);
    });
    expect(keyField().value).toBe("");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    await flush();
    expect($(".options-dialog")).toBeNull();
    expect(fake.argsOf("set_secure_setting")).toEqual([{ key: "apiKey", value: "vxa_lve_new" }]);
  });

  it.each([
    ["", "Login failed"],
    ["Sign-in timed out", "Sign-in timed out"],
  ])("a failed sign-in %j shows %j", async (error, shown) => {
    page((f) => f.answer("get_secure_setting", "").fail("desktop_browser_auth", error));
    await flush();
    fireEvent.click(button("Sign in with browser"));
    await flush();
    expect($(".signin-error")?.textContent).toBe(shown);
    expect(button("Sign in with browser")).toBeTruthy();
  });

  it("takes Escape before the fullscreen text mode", async () => {
    page((f) => f.answer("set_fullscreen", null));
    await flush();
    fireEvent.click($(".history-help-wrap .font-toggle-btn")!);
    expect(document.body.classList.contains("fullscreen-text-mode")).toBe(true);
    fireEvent.click($(".header-row .api-btn")!);
    fireEvent.keyDown(keyField(), { key: "Escape" });
    expect($(".options-dialog")).toBeNull();
    expect(document.body.classList.contains("fullscreen-text-mode")).toBe(true);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(document.body.classList.contains("fullscreen-text-mode")).toBe(false);
  });
});

describe("Voice & Tone", () => {
  it.each([
    [0, -16, "-16st"],
    [0, 2.5, "+2.5st"],
    [1, 0, "0st"],
    [2, 0.35, "35%"],
  ])("row %s shows %s as %s", (row, value, text) => {
    expect(TONE_ROWS[row].shown(value)).toBe(text);
  });

  it("sends shifting on, then the value, in order, even when the first fails", async () => {
    const fake = new FakeBridge().fail("set_stretch_enabled", "no player").answer("set_stretch_formant", null);
    const h = sessionHarness({}, fake);
    const settings = new SettingsController({ bridge: new Bridge(fake), timers: browserTimers, volume: h.volume });
    const setFormant = vi.fn();
    render(
      <VoiceToneDialog
        tone={0}
        setTone={() => {}}
        formant={0}
        setFormant={setFormant}
        tonality={0}
        setTonality={() => {}}
        onClose={() => {}}
        apply={(control, v) => settings.applyTone(control, v)}
      />,
    );
    fireEvent.change(document.querySelector(".stretch-slider.formant")!, { target: { value: "-1.5" } });
    await flush();
    expect(setFormant).toHaveBeenCalledWith(-1.5);
    expect(fake.calls.map((c) => [c.name, c.args])).toEqual([
      ["set_stretch_enabled", { enabled: true }],
      ["set_stretch_formant", { semitones: -1.5 }],
    ]);
  });
});

describe("dialog keyboard", () => {
  // WebKitGTK sends Shift+Tab with the key "Unidentified" and the code "Tab".
  it.each([
    ["Tab", { key: "Tab", code: "Tab" }, [1, 2, 3, 4, 0]],
    ["Shift+Tab", { key: "Tab", code: "Tab", shiftKey: true }, [4, 3, 2, 1, 0]],
    ["WebKitGTK's Shift+Tab", { key: "Unidentified", code: "Tab", shiftKey: true }, [4, 3, 2, 1, 0]],
  ])("%s cycles inside the dialog", (_name, press, expected) => {
    const opener = document.createElement("button");
    document.body.append(opener);
    opener.focus();
    const onClose = vi.fn();
    const view = render(
      <VoiceToneDialog
        tone={0}
        setTone={() => {}}
        formant={0}
        setFormant={() => {}}
        tonality={0}
        setTonality={() => {}}
        onClose={onClose}
        apply={() => {}}
      />,
    );
    const panel = $(".voice-tone-dialog")!;
    const controls = [...panel.querySelectorAll<HTMLElement>("button, input:not([disabled])")];
    expect(controls).toHaveLength(5);
    expect(document.activeElement).toBe(controls[0]);
    const seen = expected.map(() => {
      fireEvent.keyDown(document.activeElement!, press);
      return controls.indexOf(document.activeElement as HTMLElement);
    });
    expect(seen).toEqual(expected);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe("update dialog", () => {
  const info: UpdateInfo = {
    version: "1.2.0",
    notes: "Line one\nLine <b>two</b>",
    url: "u",
    sha256: "s",
    pubDate: "d",
  };

  it.each([
    [{ downloaded: 50, total: 200 }, 25],
    [{ downloaded: 500, total: 200 }, 100],
    [{ downloaded: 5, total: 0 }, null],
    [{ downloaded: -5, total: 10 }, 0],
    [{ downloaded: "5", total: 10 }, null],
    [null, null],
  ])("progress %j is %s", (payload, want) => {
    expect(progressPercent(payload)).toBe(want);
  });

  it("shows notes as text, switches to installing on ready, and passes the downloaded path to the installer", async () => {
    let finish!: (path: string) => void;
    const fake = new FakeBridge()
      .answer("download_update", () => new Promise((r) => (finish = r)))
      .answer("install_update", null);
    const onClose = vi.fn();
    render(<UpdateDialog bridge={new Bridge(fake)} info={info} onClose={onClose} />);
    expect($(".update-notes")?.textContent).toBe("Line one\nLine <b>two</b>");
    expect($(".update-notes b")).toBeNull();
    fireEvent.click(button("Update Now"));
    await flush();
    fake.emit("update-progress", { downloaded: 30, total: 100 });
    await flush();
    expect($(".update-percent")?.textContent).toBe("30%");
    fireEvent.click($(".update-overlay")!);
    fireEvent.keyDown($(".update-dialog")!, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    fake.emit("update-progress", { downloaded: 100, total: 100, status: "ready" });
    await flush();
    expect(document.body.textContent).toContain("Installing...");
    finish("/tmp/Voxantra_1.0.0_x64-setup.exe");
    await flush();
    expect(fake.argsOf("install_update")).toEqual([{ installerPath: "/tmp/Voxantra_1.0.0_x64-setup.exe" }]);
  });

  it("shows download and install failures with Retry starting again from 0 %", async () => {
    const fake = new FakeBridge().fail("download_update", "Checksum mismatch").fail("install_update", "cannot run");
    const onClose = vi.fn();
    render(<UpdateDialog bridge={new Bridge(fake)} info={info} onClose={onClose} />);
    button("Update Now").focus();
    fireEvent.click(button("Update Now"));
    // The pressed button is gone: the keyboard stays with the dialog in every phase.
    expect(document.activeElement).toBe($(".update-dialog"));
    await flush();
    expect($(".update-error")?.textContent).toBe("Checksum mismatch");
    expect(document.activeElement).toBe(button("Retry"));
    fake.answer("download_update", "/tmp/x.exe");
    fireEvent.click(button("Retry"));
    expect($(".update-percent")?.textContent).toBe("0%");
    await flush();
    expect($(".update-error")?.textContent).toBe("cannot run");
    fireEvent.click(button("Close"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes from the overlay only while prompting", () => {
    const onClose = vi.fn();
    render(<UpdateDialog bridge={new Bridge(new FakeBridge())} info={{ ...info, notes: "" }} onClose={onClose} />);
    expect($(".update-notes")).toBeNull();
    fireEvent.click($(".update-overlay")!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
