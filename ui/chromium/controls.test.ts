// Every control of the main window, by pointer and by keyboard: the command it calls, the dialog it opens or the
// state it changes. One row per control.
import { afterAll, beforeAll, describe, it } from "vitest";
import { available, Harness, type PageDriver } from "./harness";

const h = new Harness();
beforeAll(async () => {
  if (available) await h.start();
});
afterAll(async () => {
  if (available) await h.stop();
});

type Way = "pointer" | "keyboard";
interface Row {
  control: string;
  /** Brings the page into the state the control needs (fresh page each way). */
  before?: (p: PageDriver) => Promise<void>;
  act: (p: PageDriver, way: Way) => Promise<void>;
  /** What must hold afterwards. */
  outcome: (p: PageDriver) => Promise<unknown>;
  expected: unknown;
}

const count = async (p: PageDriver, name: string) => (await p.calls(name)).length;
const dialogLabel = (p: PageDriver) =>
  p.page.evaluate(() => document.querySelector("[role=dialog]")?.getAttribute("aria-label") ?? null);
const press = async (p: PageDriver, way: Way, selector: string, key = "Enter") => {
  if (way === "pointer") await p.page.click(selector);
  else {
    await p.page.focus(selector);
    await p.page.keyboard.press(key);
  }
  await p.settle();
};
const streaming = async (p: PageDriver) => {
  await p.page.click(".start-btn");
  await p.settle();
  await p.state("Streaming");
};
const lesson = async (p: PageDriver) => {
  await streaming(p);
  await p.deliver([
    ["turn-start", null],
    ["translation-delta", "The area is $\\pi r^2$."],
    ["translation-done", null],
  ]);
  await p.settle(300);
};
const transcriptText = (p: PageDriver) =>
  p.page.evaluate(() => document.querySelector(".history-text-scroll")!.textContent ?? "");

const ROWS: Row[] = [
  {
    control: "Capture",
    act: (p, way) => press(p, way, "button[title='Capture screen and send to the teacher']"),
    outcome: (p) => count(p, "capture_with_snipping_tool"),
    expected: 1,
  },
  {
    control: "Screenshot",
    act: (p, way) => press(p, way, "button[title='Send the current screen to the teacher']"),
    outcome: (p) => count(p, "send_screen_shot"),
    expected: 1,
  },
  {
    control: "Tone",
    act: (p, way) => press(p, way, ".header-row button[title='Tone']"),
    outcome: dialogLabel,
    expected: "Voice & Tone",
  },
  {
    control: "Options",
    act: (p, way) => press(p, way, ".header-row .api-btn"),
    outcome: dialogLabel,
    expected: "Options",
  },
  {
    control: "speed",
    act: async (p, way) => {
      const el = ".stretch-slider.speed";
      if (way === "pointer") {
        const box = (await p.page.locator(el).boundingBox())!;
        await p.page.mouse.click(box.x + box.width - 2, box.y + box.height / 2);
      } else {
        await p.page.focus(el);
        await p.page.keyboard.press("End");
      }
      await p.settle();
    },
    outcome: async (p) => (await p.calls("set_audio_speed")).at(-1)?.args,
    expected: { speed: 2 },
  },
  {
    control: "microphone",
    act: async (p, way) => {
      if (way === "pointer") await p.page.selectOption(".mic-selector select", "usb");
      else {
        // The device list comes from the first poll; a key before it has nothing to move to.
        await p.page.waitForSelector(".mic-selector option[value='usb']", { state: "attached" });
        await p.page.focus(".mic-selector select");
        await p.page.keyboard.type("U");
      }
      await streaming(p);
    },
    outcome: async (p) => (await p.calls("start_translation"))[0]?.args.deviceName,
    expected: "usb",
  },
  {
    control: "language",
    act: async (p, way) => {
      if (way === "pointer") {
        await p.page.click(".lang-dropdown-trigger");
        await p.page.fill(".lang-dropdown-search", "swed");
        await p.page.click(".lang-dropdown-item:has-text('Swedish')");
      } else {
        await p.page.focus(".lang-dropdown-trigger");
        await p.page.keyboard.press("Enter");
        await p.page.keyboard.type("sw");
        await p.page.keyboard.press("ArrowDown");
        await p.page.keyboard.press("ArrowUp");
        await p.page.keyboard.press("ArrowDown");
        await p.page.keyboard.press("Enter");
      }
      await p.settle();
    },
    outcome: (p) =>
      p.page.evaluate(() => ({
        name: document.querySelector(".lang-dropdown-name")!.textContent,
        focus: document.activeElement?.className,
        menu: !!document.querySelector(".lang-dropdown-menu"),
      })),
    // "sw": Swahili, then Swedish.
    expected: { name: "Swedish", focus: "lang-dropdown-trigger", menu: false },
  },
  {
    control: "voice",
    act: async (p, way) => {
      if (way === "pointer") await p.page.selectOption(".voice-select", "Kore");
      else {
        await p.page.focus(".voice-select");
        await p.page.keyboard.press("ArrowDown");
      }
      await streaming(p);
    },
    outcome: async (p) => (await p.calls("start_translation"))[0]?.args.voice !== "Puck",
    expected: true,
  },
  {
    control: "modes",
    act: async (p, way) => press(p, way, ".mode-option:has-text('Drill')", " "),
    outcome: (p) =>
      p.page.evaluate(() => [
        !!document.querySelector(".drill-panel"),
        document.querySelector(".mode-option.selected")?.textContent,
      ]),
    expected: [true, "Drill"],
  },
  {
    control: "topic, read and drill fields",
    act: async (p, way) => {
      const type = async (sel: string, text: string) => {
        if (way === "pointer") await p.page.click(sel);
        else await p.page.focus(sel);
        await p.page.keyboard.type(text);
      };
      await type("input[placeholder^='Lesson topic']", "Circles");
      await p.page.click(".mode-option:has-text('Read')");
      await type(".read-text", "Read me");
      await p.page.click(".mode-option:has-text('Drill')");
      await type(".drill-words", "radius");
      await streaming(p);
    },
    outcome: async (p) => {
      const a = (await p.calls("start_translation"))[0]?.args;
      return { lessonTopic: a?.lessonTopic, drillWords: a?.drillWords, agentMode: a?.agentMode };
    },
    expected: { lessonTopic: "Circles", drillWords: "radius", agentMode: "drill" },
  },
  {
    control: "Start and Stop",
    act: async (p, way) => {
      await press(p, way, ".start-btn");
      await p.state("Streaming");
      await press(p, way, ".start-btn");
    },
    outcome: async (p) => [await count(p, "start_translation"), await count(p, "stop_translation")],
    expected: [1, 1],
  },
  {
    control: "font panel",
    act: async (p, way) => {
      await press(p, way, ".font-toggle-btn[title='Font settings']");
      if (way === "pointer") await p.page.selectOption(".font-size-select", "14");
      else {
        await p.page.keyboard.press("Tab");
        await p.page.keyboard.type("14");
      }
      await p.settle();
    },
    outcome: (p) =>
      p.page.evaluate(() => (document.querySelector(".history-text-scroll") as HTMLElement).style.fontSize),
    expected: "14px",
  },
  {
    control: "theme menu",
    act: async (p, way) => {
      await press(p, way, ".theme-dropdown-trigger");
      if (way === "pointer") await p.page.click(".theme-dropdown-item:has-text('Ocean')");
      else {
        await p.page.keyboard.press("Tab");
        await p.page.keyboard.press("Tab");
        await p.page.keyboard.press("Tab");
        await p.page.keyboard.press("Enter");
      }
      await p.settle();
    },
    outcome: (p) =>
      p.page.evaluate(() => [
        document.documentElement.dataset.theme,
        !!document.querySelector(".theme-dropdown-menu"),
        document.activeElement?.className,
      ]),
    expected: ["ocean", false, "theme-dropdown-trigger"],
  },
  {
    control: "fullscreen button and ×",
    act: async (p, way) => {
      await press(p, way, "button[aria-label='Enter fullscreen']");
      await press(p, way, ".fullscreen-exit-btn");
    },
    outcome: async (p) => [
      (await p.calls("set_fullscreen")).map((c) => c.args.fullscreen),
      await p.visible(".fullscreen-exit-btn"),
    ],
    expected: [[true, false], false],
  },
  {
    control: "fullscreen Escape",
    act: async (p, way) => {
      await press(p, way, "button[aria-label='Enter fullscreen']");
      await p.page.keyboard.press("Escape");
      await p.settle();
    },
    outcome: async (p) => [
      (await p.calls("set_fullscreen")).map((c) => c.args.fullscreen),
      await p.visible(".app-footer"),
    ],
    expected: [[true, false], true],
  },
  {
    control: "interrupt",
    before: streaming,
    act: async (p, way) => {
      if (way === "pointer") await p.page.click(".history-help-wrap button[title^='Hi Antra']");
      else {
        await p.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
        await p.page.keyboard.press("Space");
      }
      await p.settle();
    },
    outcome: async (p) => [await count(p, "interrupt_speech"), await count(p, "stop_translation")],
    expected: [1, 0],
  },
  {
    control: "templates",
    before: streaming,
    act: async (p, way) => {
      await press(p, way, ".model-text-popup-btn");
      await press(p, way, ".quick-template-btn:has-text('Skip this step')");
    },
    outcome: async (p) => [(await p.calls("send_text")).map((c) => c.args.text), await dialogLabel(p)],
    expected: [["Skip this step"], null],
  },
  {
    control: "text bar (Shift+Enter, Enter)",
    before: streaming,
    act: async (p, way) => {
      if (way === "pointer") await p.page.click(".model-text-input");
      else await p.page.focus(".model-text-input");
      await p.page.keyboard.type("first");
      await p.page.keyboard.press("Shift+Enter");
      await p.page.keyboard.type("second");
      if (way === "pointer") await p.page.click(".model-text-send");
      else await p.page.keyboard.press("Enter");
      await p.settle();
    },
    outcome: async (p) => (await p.calls("send_text")).map((c) => c.args.text),
    expected: ["first\nsecond"],
  },
  {
    control: "Save",
    before: lesson,
    act: (p, way) => press(p, way, ".app-footer .footer-btn:has-text('Save')"),
    outcome: async (p) => [
      (await p.calls("dialog.save")).length,
      (await p.calls("save_translations_raw")).map((c) => c.args.path),
    ],
    expected: [1, ["/tmp/lesson.html"]],
  },
  {
    control: "Save As",
    before: lesson,
    act: (p, way) => press(p, way, ".app-footer .footer-btn:has-text('Save As')"),
    outcome: async (p) => [(await p.calls("set_save_path"))[0]?.args, (await p.calls("save_translations_raw")).length],
    expected: [{ path: "" }, 1],
  },
  {
    control: "Clear and Undo",
    before: lesson,
    act: async (p, way) => {
      await press(p, way, ".app-footer .footer-btn:has-text('Clear')");
      const cleared = await transcriptText(p);
      if (cleared.includes("area")) throw new Error("Clear left the text");
      await press(p, way, ".app-footer .footer-btn:has-text('Undo')");
    },
    outcome: async (p) => (await transcriptText(p)).includes("The area is"),
    expected: true,
  },
  {
    control: "footer link",
    act: (p, way) => press(p, way, ".footer-link"),
    outcome: async (p) => [
      (await p.calls("shell.open")).length,
      p.page.url() === p.origin + "/",
      p.context.pages().length,
    ],
    expected: [1, true, 1],
  },
  {
    control: "minimise",
    act: (p, way) => press(p, way, ".titlebar-btn.minimize"),
    outcome: (p) => count(p, "window.minimize"),
    expected: 1,
  },
  {
    control: "close",
    act: (p, way) => press(p, way, ".titlebar-btn.close"),
    outcome: (p) => count(p, "restart_app"),
    expected: 1,
  },
];

describe.skipIf(!available)("every control of the main window", () => {
  for (const row of ROWS) {
    for (const way of ["pointer", "keyboard"] as const) {
      it.concurrent(`${row.control} (${way})`, async ({ expect }) => {
        const p = await h.open({
          answers: { "dialog.save": "/tmp/lesson.html", get_save_path: null, send_text: "sent" },
        });
        try {
          await row.before?.(p);
          await row.act(p, way);
          expect(await row.outcome(p)).toEqual(row.expected);
          expect(await p.faults()).toEqual({ errors: [], violations: [], outside: [] });
        } finally {
          await p.close();
        }
      });
    }
  }
});
