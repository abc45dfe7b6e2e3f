// The whole page in chromium: every control reaches its command, dialog or state; the layout follows the engine's
// state; hostile events and corrupted storage leave it consistent; nothing leaves the page's origin.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DEFAULT_UI_CONFIG, THEMES } from "../src/settings/uiConfig";
import { available, CONFIG, DIST, Harness, type PageDriver } from "./harness";

const h = new Harness();
beforeAll(async () => {
  if (available) await h.start();
});
afterAll(async () => {
  if (available) await h.stop();
});

async function withPage<T>(opts: Parameters<Harness["open"]>[0], body: (p: PageDriver) => Promise<T>): Promise<T> {
  const p = await h.open(opts);
  try {
    return await body(p);
  } finally {
    await p.close();
  }
}

describe.skipIf(!available)("the page in chromium", () => {
  it("opens under the application's policy with fonts of its own origin and nothing fetched from elsewhere", async () => {
    await withPage({}, async (p) => {
      await p.page.evaluate(() => document.fonts.ready);
      const fonts = await p.page.evaluate(() => ({
        outfit: document.fonts.check('500 16px "Outfit"'),
        mono: document.fonts.check('400 16px "JetBrains Mono"'),
        body: getComputedStyle(document.body).fontFamily,
      }));
      expect(fonts.outfit).toBe(true);
      expect(fonts.mono).toBe(true);
      expect(fonts.body).toMatch(/^Outfit, .*"DejaVu Sans", sans-serif$/);
      // Flags and fonts come from the page's origin.
      await p.page.click(".lang-dropdown-trigger");
      await p.settle(200);
      expect(await p.faults()).toEqual({ errors: [], violations: [], outside: [] });
      expect(p.requests.some((u) => /outfit-latin-\d+-normal.*\.woff2$/.test(u))).toBe(true);
    });
  });

  it("shows its first screen from the shell before any script runs, and the live page takes its place", async () => {
    for (const width of [486, 380]) {
      // Scripts off: what the window shows while the script is still on its way.
      const shell = await h.browser.newContext({ viewport: { width, height: 929 }, javaScriptEnabled: false });
      const page = await shell.newPage();
      await page.goto(h.origin + "/");
      const box = (p: typeof page, selector: string) => p.locator(selector).first().boundingBox();
      const before = {
        theme: await page.locator("html").getAttribute("data-theme"),
        start: await page.locator("#root .start-btn").count(),
        title: await box(page, ".titlebar"),
        start_box: await box(page, ".start-btn"),
      };
      await shell.close();
      expect(before.theme).toMatch(/^\w+$/);
      expect(before.start).toBe(1);
      expect(before.start_box?.width).toBeGreaterThan(0);
      await withPage({ width }, async (p) => {
        const after = {
          pages: await p.page.locator("main.app").count(),
          starts: await p.page.locator(".start-btn").count(),
          title: await box(p.page, ".titlebar"),
        };
        // One page, the live one, and the title bar where the picture had it.
        expect({ width, ...after }).toEqual({ width, pages: 1, starts: 1, title: before.title });
      });
    }
  });

  it("draws the first screen in the theme the shell is served in as the live page draws that theme", async () => {
    const html = readFileSync(join(DIST, "index.html"), "utf8");
    const look = () => {
      const color = (selector: string, property: string) => {
        const element = document.querySelector(selector);
        return element ? getComputedStyle(element).getPropertyValue(property) : "missing";
      };
      return {
        page: color("main.app", "background-color") + " " + color("main.app", "background-image"),
        titlebar: color(".titlebar", "background-color"),
        start: color(".start-btn", "background-image"),
        swatch: color(".theme-dropdown-trigger .theme-btn__swatch", "background-image"),
      };
    };
    for (const theme of THEMES) {
      // As the host serves it: the stored theme on the root element, scripts not yet run.
      const shell = await h.browser.newContext({ viewport: { width: 486, height: 929 }, javaScriptEnabled: false });
      const page = await shell.newPage();
      await page.route(h.origin + "/", (route) =>
        route.fulfill({ contentType: "text/html", body: html.replace(/(<html[^>]* data-theme=")\w+"/, `$1${theme}"`) }),
      );
      await page.goto(h.origin + "/");
      expect(await page.locator("html").getAttribute("data-theme")).toBe(theme);
      const picture = await page.evaluate(look);
      await shell.close();
      const live = await withPage({ answers: { load_config: { ...CONFIG, theme } } }, async (p) => {
        await p.settle(600); // past the theme's transitions
        return p.page.evaluate(look);
      });
      expect({ theme, ...picture }).toEqual({ theme, ...live });
    }
  });

  it("draws the first screen of the app mode the shell is served in where the live page draws that mode", async () => {
    const html = readFileSync(join(DIST, "index.html"), "utf8");
    const look = () => {
      const box = (selector: string) => {
        const r = document.querySelector(selector)?.getBoundingClientRect();
        return r ? [r.x, r.y, r.width, r.height].map(Math.round).join(" ") : "missing";
      };
      const start = document.querySelector(".start-btn");
      return {
        tutor: !!document.querySelector(".tutor-panel"),
        start: box(".start-btn"),
        startLook: start ? getComputedStyle(start).backgroundImage + " " + getComputedStyle(start).opacity : "missing",
        clock: box(".session-timer"),
      };
    };
    for (const mode of ["agent", "translate"]) {
      // As the host serves it for the stored mode: another mode's first screen in the root, its name on the root
      // element; the template never served.
      const served =
        mode === "agent"
          ? html.replace(/<template data-first-screen="other-modes">[\s\S]*?<\/template>/, "")
          : html
              .replace(
                /(<div id="root">)[\s\S]*?<\/div><template data-first-screen="other-modes">([\s\S]*?)<\/template>/,
                "$1$2</div>",
              )
              .replace(/(<html[^>]* data-app-mode=")\w+"/, `$1${mode}"`);
      expect(served).not.toContain("<template");
      const shell = await h.browser.newContext({ viewport: { width: 486, height: 929 }, javaScriptEnabled: false });
      const page = await shell.newPage();
      await page.route(h.origin + "/", (route) => route.fulfill({ contentType: "text/html", body: served }));
      await page.goto(h.origin + "/");
      const picture = await page.evaluate(look);
      await shell.close();
      const live = await withPage(
        {
          answers: {
            load_config: {
              ...CONFIG,
              theme: DEFAULT_UI_CONFIG.theme, // the shell's own
              app_mode: mode,
              input_mode: mode === "agent" ? "Microphone" : "Application",
            },
          },
        },
        async (p) => {
          await p.settle(600); // past the transitions
          return p.page.evaluate(look);
        },
      );
      expect({ mode, ...picture }).toEqual({ mode, ...live });
    }
  });

  it("preloads exactly the font faces its first screen draws with, at both widths", async () => {
    for (const width of [486, 380]) {
      await withPage({ width }, async (p) => {
        await p.settle(500);
        await p.page.evaluate(() => document.fonts.ready);
        const faces = await p.page.evaluate(() => ({
          // "outfit-latin-500-normal" for each face the page has loaded to draw with.
          used: [...document.fonts]
            .filter((f) => f.status === "loaded")
            .map((f) => `${f.family.replace(/"/g, "").toLowerCase().replace(/ /g, "-")}-latin-${f.weight}-normal`)
            .sort(),
          preloaded: [...document.querySelectorAll<HTMLLinkElement>('link[rel="preload"][as="font"]')]
            .map((l) => new URL(l.href).pathname.replace(/^\/assets\/(.*)-[\w-]+\.woff2$/, "$1"))
            .sort(),
        }));
        expect(faces.used.length).toBeGreaterThan(0);
        expect({ width, ...faces }).toEqual({ width, used: faces.used, preloaded: faces.used });
      });
    }
  });

  it("follows the engine's state: meter, interrupt, timer and Start", async () => {
    await withPage({}, async (p) => {
      const look = () =>
        p.page.evaluate(() => ({
          mic: !!document.querySelector(".mic-selector select"),
          meter: !!document.querySelector(".waveform-bar"),
          interrupt: !(document.querySelector(".history-help-wrap button[title^='Hi Antra']") as HTMLButtonElement)
            .disabled,
          start: document
            .querySelector(".start-btn")!
            .className.split(" ")
            .filter((c) => c === "start" || c === "stop")[0],
        }));
      const table: [string, { mic: boolean; meter: boolean; interrupt: boolean; start: string }][] = [
        ["Connecting", { mic: false, meter: true, interrupt: true, start: "stop" }],
        ["Streaming", { mic: false, meter: true, interrupt: true, start: "stop" }],
        ["Stopping", { mic: false, meter: true, interrupt: false, start: "start" }],
        ["Idle", { mic: true, meter: false, interrupt: false, start: "start" }],
        ["Streaming", { mic: false, meter: true, interrupt: true, start: "stop" }],
        ["Error", { mic: true, meter: false, interrupt: false, start: "start" }],
      ];
      for (const [state, expected] of table) {
        await p.state(state);
        expect({ state, ...(await look()) }).toEqual({ state, ...expected });
      }
    });
  });

  it("hides the tutor block for the translate mode", async () => {
    await withPage(
      { answers: { load_config: { ...CONFIG, app_mode: "translate", input_mode: "Application" } } },
      async (p) => {
        expect(await p.page.locator(".tutor-panel").count()).toBe(0);
        expect(await p.visible(".language-row")).toBe(true);
      },
    );
    await withPage({}, async (p) => {
      expect(await p.visible(".tutor-panel")).toBe(true);
    });
  });

  it("in fullscreen text mode shows only the black transcript, the exit button and the text bar", async () => {
    await withPage({}, async (p) => {
      await p.page.click("button[aria-label='Enter fullscreen']");
      await p.settle();
      expect((await p.calls("set_fullscreen")).map((c) => c.args)).toEqual([{ fullscreen: true }]);
      for (const hidden of [
        ".app-footer",
        ".titlebar",
        ".history-help-wrap",
        ".history-overlay-controls",
        ".history-wave-bg",
      ]) {
        expect({ hidden, visible: await p.visible(hidden) }).toEqual({ hidden, visible: false });
      }
      for (const shown of [
        ".fullscreen-exit-btn",
        ".fullscreen-help-btn-wrap button",
        ".fullscreen-text-bar-wrap .model-text-bar",
      ]) {
        expect({ shown, visible: await p.visible(shown) }).toEqual({ shown, visible: true });
      }
      // The bar and the exit button are above the transcript, and the transcript covers the rest in black.
      const hits = await p.page.evaluate(() => {
        const at = (x: number, y: number) => document.elementFromPoint(x, y);
        const bar = document.querySelector(".fullscreen-text-bar-wrap .model-text-input")!.getBoundingClientRect();
        const exit = document.querySelector(".fullscreen-exit-btn")!.getBoundingClientRect();
        return {
          bar: at(bar.x + bar.width / 2, bar.y + bar.height / 2)?.className,
          exit: at(exit.x + exit.width / 2, exit.y + exit.height / 2)?.className,
          corners: [
            at(2, 2),
            at(innerWidth - 60, innerHeight / 2),
            at(2, innerHeight - 2),
            at(innerWidth / 2, 100),
          ].map((e) => e?.closest(".history-text-scroll") !== null),
          background: getComputedStyle(document.querySelector(".history-text-scroll")!).backgroundColor,
        };
      });
      expect(hits).toEqual({
        bar: "model-text-input",
        exit: "fullscreen-exit-btn",
        corners: [true, true, true, true],
        background: "rgb(0, 0, 0)",
      });
      await p.page.keyboard.press("Escape");
      await p.settle();
      expect(await p.visible(".fullscreen-exit-btn")).toBe(false);
      expect(await p.visible(".app-footer")).toBe(true);
      expect((await p.calls("set_fullscreen")).map((c) => c.args)).toEqual([
        { fullscreen: true },
        { fullscreen: false },
      ]);
    });
  });

  it("stays consistent under hostile events and never throws", async () => {
    await withPage({}, async (p) => {
      const markup = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=1</script>';
      await p.deliver([
        ["engine-state", "Streaming"],
        ["translation-delta", markup],
        ["translation", markup],
        ["input-text", markup],
        ["engine-error", markup],
        ["audio-level", { input: 7, output: -3, total_ms: 10 }],
        ["audio-level", { input: "loud", output: null }],
        ["audio-level", null],
        ["engine-state", "Exploding"],
        ["engine-state", { name: "Idle" }],
        ["ui-desync", { reported: "<b>yes</b>" }],
      ]);
      await p.deliver(
        Array.from({ length: 50 }, (_, i) => ["engine-state", i % 2 ? "Streaming" : "Connecting"] as [string, unknown]),
      );
      // A storm of state changes, 100 a second for two seconds, ending in "Idle".
      await p.page.evaluate(
        () =>
          new Promise<void>((done) => {
            const states = ["Connecting", "Streaming", "Stopping", "Idle", "Error"];
            let n = 0;
            const timer = setInterval(() => {
              const s = n === 199 ? "Idle" : states[n % states.length];
              (window as unknown as { __voxantraDeliver: (b: string) => void }).__voxantraDeliver(
                JSON.stringify([{ kind: "event", event: "engine-state", payload: s }]),
              );
              if (++n === 200) {
                clearInterval(timer);
                done();
              }
            }, 10);
          }),
      );
      await p.settle(200);
      const after = await p.page.evaluate(() => ({
        pwned: (window as unknown as { __pwned?: number }).__pwned ?? 0,
        injected: document.querySelectorAll(".history-text-scroll img, .history-text-scroll script").length,
        mic: !!document.querySelector(".mic-selector select"),
        start: document.querySelector(".start-btn")!.classList.contains("start"),
        interrupt: (document.querySelector(".history-help-wrap button[title^='Hi Antra']") as HTMLButtonElement)
          .disabled,
      }));
      expect(after).toEqual({ pwned: 0, injected: 0, mic: true, start: true, interrupt: true });
      expect(await p.faults()).toEqual({ errors: [], violations: [], outside: [] });
    });
  });

  it("handles a large batch in slices: the page's own timers run in between, and the order holds", async () => {
    await withPage({}, async (p) => {
      const seen = await p.page.evaluate(
        () =>
          new Promise<string[]>((done) => {
            const seen: string[] = [];
            const bridge = (
              window as unknown as { __voxantra: { listen: (e: string, f: (m: { payload: number }) => void) => void } }
            ).__voxantra;
            // Each event keeps the page busy for 2 ms: 300 of them are far more than one slice.
            bridge.listen("burst-test", ({ payload }) => {
              const until = performance.now() + 2;
              while (performance.now() < until);
              seen.push(String(payload));
              if (payload === 299) done(seen);
            });
            const batch = Array.from({ length: 300 }, (_, i) => ({ kind: "event", event: "burst-test", payload: i }));
            (window as unknown as { __voxantraDeliver: (b: string) => void }).__voxantraDeliver(JSON.stringify(batch));
            setTimeout(() => seen.push("timer"), 0);
          }),
      );
      const timer = seen.indexOf("timer");
      expect(timer).toBeGreaterThan(0);
      expect(timer).toBeLessThan(seen.length - 1);
      expect(seen.filter((s) => s !== "timer")).toEqual(Array.from({ length: 300 }, (_, i) => String(i)));
    });
  });

  it("opens with defaults from absurd configuration values and corrupted web storage", async () => {
    const absurd = {
      ...CONFIG,
      theme: "<neon>",
      volume: 1e9,
      speed: -4,
      font_size: 9999,
      font_color: "url(javascript:alert(1))",
      target_lang: "xx-nope",
      voice: 42,
      auto_stop_minutes: "soon",
      stretch_semitones: 1e6,
    };
    const storage = {
      "kyvelmora.reviewWords": "{not json",
      "kyvelmora.fullMode": '"yes"',
      "kyvelmora.dismissedPubDate": "[[[",
    };
    await withPage({ answers: { load_config: absurd }, storage }, async (p) => {
      const seen = await p.page.evaluate(() => ({
        theme: document.documentElement.dataset.theme,
        color: document.documentElement.style.getPropertyValue("--history-text-color"),
        font: (document.querySelector(".history-text-scroll") as HTMLElement).style.fontSize,
        textMode: document.body.classList.contains("fullscreen-text-mode"),
        review: document.querySelectorAll(".review-chip").length,
      }));
      // The colour falls back to the built-in black, which leaves the transcript in the theme's own text colour.
      expect(seen).toEqual({ theme: "classic", color: "", font: "24px", textMode: false, review: 0 });
      expect(await p.faults()).toEqual({ errors: [], violations: [], outside: [] });
    });
  });
});
