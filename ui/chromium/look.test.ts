// How the main window looks in chromium: computed styles of the states that matter, the three small menus, the
// keyboard's path through the page with its focus rings, and screenshots of every theme at both window widths.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { available, CONFIG, Harness, SCREENS } from "./harness";

const THEMES = ["luxury", "midnight", "ocean", "forest", "classic"] as const;

const h = new Harness();
beforeAll(async () => {
  if (available) await h.start();
});
afterAll(async () => {
  if (available) await h.stop();
});

const themed = (theme: string, width = 486, height = 929) =>
  h.open({ width, height, answers: { load_config: { ...CONFIG, theme } } });

describe.skipIf(!available)("the main window's look", () => {
  it("draws the selected mode option of the classic theme as a white pill with primary text", async () => {
    const p = await themed("classic");
    try {
      const s = await p.style(".mode-option.selected", [
        "background-color",
        "color",
        "background-image",
        "border-top-color",
      ]);
      expect(s).toEqual({
        "background-color": "rgb(255, 255, 255)",
        color: "rgb(0, 120, 212)",
        "background-image": "none",
        "border-top-color": "rgba(0, 0, 0, 0.1)",
      });
      // A dark theme keeps the gradient; on the light accent of the forest theme the text is dark, on the deep
      // accent of the luxury theme white.
      await p.setTheme("forest");
      await p.page.mouse.move(0, 0);
      await p.settle(600); // past the option's transition
      const dark = await p.style(".mode-option.selected", ["color", "background-image"]);
      expect(dark.color).toBe("rgb(8, 26, 16)");
      expect(dark["background-image"]).toMatch(/^linear-gradient/);
      await p.setTheme("luxury");
      await p.page.mouse.move(0, 0);
      await p.settle(600);
      expect((await p.style(".mode-option.selected", ["color"])).color).toBe("rgb(255, 255, 255)");
    } finally {
      await p.close();
    }
  });

  it("leaves a disabled footer button at 35 % without pointer events", async () => {
    const p = await themed("luxury");
    try {
      await p.page.click(".mode-option:has-text('Read')");
      const s = await p.style(".read-panel .footer-btn", ["opacity", "pointer-events"]);
      expect(s).toEqual({ opacity: "0.35", "pointer-events": "none" });
      expect(await p.page.locator(".read-panel .footer-btn").isDisabled()).toBe(true);
    } finally {
      await p.close();
    }
  });

  it("draws each voice-tone slider and the speed slider in its kind's colour, on a 5 px track", async () => {
    const p = await themed("midnight");
    try {
      await p.page.click(".header-row button[title='Tone']");
      await p.settle();
      const seen = await p.page.evaluate(() =>
        ["semitones", "formant", "tonality", "speed"].map((kind) => {
          const label = getComputedStyle(document.querySelector(`.stretch-label.${kind}`)!);
          const value = getComputedStyle(document.querySelector(`.stretch-value.${kind}`)!);
          const slider = getComputedStyle(document.querySelector(`.stretch-slider.${kind}`)!);
          return {
            kind,
            label: [label.color, label.fontSize, label.fontWeight],
            value: [value.color, value.fontSize, value.fontWeight, value.fontVariantNumeric],
            track: [slider.height, slider.borderTopLeftRadius, slider.appearance],
          };
        }),
      );
      const kind = (name: string, rgb: string) => ({
        kind: name,
        label: [rgb, "11px", "500"],
        value: [rgb, "11px", "600", "tabular-nums"],
        track: ["5px", "3px", "none"],
      });
      expect(seen).toEqual([
        kind("semitones", "rgb(192, 132, 252)"),
        kind("formant", "rgb(244, 114, 182)"),
        kind("tonality", "rgb(129, 140, 248)"),
        kind("speed", "rgb(56, 189, 248)"),
      ]);
    } finally {
      await p.close();
    }
  });

  it("opens the theme menu above its button and the language menu under its trigger, scrolling past 300 px", async () => {
    for (const [width, height] of [
      [486, 929],
      [360, 600],
    ]) {
      const p = await themed("ocean", width, height);
      try {
        await p.page.click(".theme-dropdown-trigger");
        await p.layoutSettled();
        const theme = await p.page.evaluate(() => {
          const t = document.querySelector(".theme-dropdown-trigger")!.getBoundingClientRect();
          const m = document.querySelector(".theme-dropdown-menu")!.getBoundingClientRect();
          const inView = m.top >= 0 && m.bottom <= innerHeight && m.left >= 0 && m.right <= innerWidth;
          return {
            gap: Math.round(t.top - m.bottom),
            rightAligned: Math.round(t.right - m.right),
            inView,
            items: document.querySelectorAll(".theme-dropdown-item").length,
          };
        });
        expect({ width, ...theme }).toEqual({ width, gap: 8, rightAligned: 0, inView: true, items: 5 });
        // The topmost item is really there to press, not covered or clipped.
        await p.page.click(".theme-dropdown-item:has-text('Luxury')");
        expect(await p.page.evaluate(() => document.documentElement.dataset.theme)).toBe("luxury");

        await p.page.click(".lang-dropdown-trigger");
        await p.layoutSettled();
        const lang = await p.page.evaluate(() => {
          const t = document.querySelector(".lang-dropdown-trigger")!.getBoundingClientRect();
          const el = document.querySelector(".lang-dropdown-menu")!;
          const m = el.getBoundingClientRect();
          return {
            gap: Math.round(m.top - t.bottom),
            sameWidth: Math.round(m.width) === Math.round(t.width),
            capped: el.clientHeight <= 300 && m.height <= 302,
            scrolls: el.scrollHeight > el.clientHeight && getComputedStyle(el).overflowY === "auto",
          };
        });
        expect({ width, ...lang }).toEqual({ width, gap: 4, sameWidth: true, capped: true, scrolls: true });
      } finally {
        await p.close();
      }
    }
  });

  it("keeps an open menu on its trigger when the layout above moves the trigger", async () => {
    const p = await themed("ocean", 360, 600);
    try {
      const seen = () =>
        p.page.evaluate(() => {
          const t = document.querySelector(".theme-dropdown-trigger")!.getBoundingClientRect();
          const m = document.querySelector(".theme-dropdown-menu")!.getBoundingClientRect();
          return { top: t.top, gap: Math.round(t.top - m.bottom), rightAligned: Math.round(t.right - m.right) };
        });
      await p.page.click(".theme-dropdown-trigger");
      await p.layoutSettled();
      const first = await seen();
      // The content above grows and shrinks again (as when a web font arrives late and the lines reflow).
      for (const pad of ["13px", ""]) {
        await p.page.evaluate((px) => {
          (document.querySelector(".start-btn-section") as HTMLElement).style.paddingTop = px;
        }, pad);
        await p.layoutSettled();
        const now = await seen();
        expect({ pad, moved: now.top !== first.top, gap: now.gap, rightAligned: now.rightAligned }).toEqual({
          pad,
          moved: pad !== "",
          gap: 8,
          rightAligned: 0,
        });
      }
    } finally {
      await p.close();
    }
  });

  it("keeps the transcript's text clear of the buttons over it, and the text bar's placeholder on one line", async () => {
    for (const [theme, width, height] of [
      ["classic", 486, 929],
      ["luxury", 486, 929],
      ["classic", 360, 600],
    ] as const) {
      const p = await h.open({
        width,
        height,
        answers: { load_config: { ...CONFIG, theme, font_size: 24, font_color: "#000000", app_mode: "translate" } },
      });
      try {
        await p.page.click(".start-btn");
        await p.deliver([
          ["engine-state", "Streaming"],
          ["input-text", "How big is a circle of radius 2?"],
          ["turn-start", null],
          ["translation-delta", "The area is $A = \\pi r^2 = 4\\pi$, about 12.57 square units, wide enough to wrap."],
          ["translation-done", null],
        ]);
        await p.layoutSettled();
        const covered = await p.page.evaluate(() => {
          const buttons = [
            ".font-toggle-btn[title='Font settings']",
            ".history-speed-label",
            ".theme-dropdown-trigger",
            ".history-help-wrap button[aria-label='Enter fullscreen']",
            ".history-help-wrap button[title^='Hi Antra']",
          ].map((sel) => document.querySelector(sel)!.getBoundingClientRect());
          const hits: string[] = [];
          const scroll = document.querySelector(".history-text-scroll")!;
          const walker = document.createTreeWalker(scroll, NodeFilter.SHOW_TEXT);
          for (let n = walker.nextNode(); n; n = walker.nextNode()) {
            const range = document.createRange();
            range.selectNodeContents(n);
            for (const r of range.getClientRects()) {
              if (buttons.some((b) => r.left < b.right && b.left < r.right && r.top < b.bottom && b.top < r.bottom)) {
                hits.push(n.textContent!.trim());
              }
            }
          }
          return hits;
        });
        expect({ theme, width, covered }).toEqual({ theme, width, covered: [] });

        await p.page.click("button[aria-label='Enter fullscreen']");
        await p.layoutSettled();
        const bar = await p.page.evaluate(() => {
          const input = document.querySelector(".fullscreen-text-bar-wrap .model-text-input") as HTMLTextAreaElement;
          const cs = getComputedStyle(input);
          const ctx = document.createElement("canvas").getContext("2d")!;
          ctx.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
          const room = input.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
          return { fits: ctx.measureText(input.placeholder).width <= room, room: Math.round(room) };
        });
        expect({ theme, width, fits: bar.fits }).toEqual({ theme, width, fits: true });
      } finally {
        await p.close();
      }
    }
  });

  it("covers the window in black in fullscreen text mode, whatever the theme", async () => {
    for (const theme of THEMES) {
      const p = await themed(theme);
      try {
        await p.page.click("button[aria-label='Enter fullscreen']");
        await p.settle();
        const seen = await p.page.evaluate(() => {
          const el = document.querySelector(".history-text-scroll")!;
          const r = el.getBoundingClientRect();
          const cs = getComputedStyle(el);
          return {
            box: [r.x, r.y, r.width, r.height].map(Math.round),
            background: cs.backgroundColor,
            color: cs.color,
            middle: document.elementFromPoint(innerWidth / 2, innerHeight / 3)?.closest(".history-text-scroll") === el,
          };
        });
        expect({ theme, ...seen }).toEqual({
          theme,
          box: [0, 0, 486, 929],
          background: "rgb(0, 0, 0)",
          color: "rgb(255, 255, 255)",
          middle: true,
        });
      } finally {
        await p.close();
      }
    }
  });

  it("closes each small menu on Escape and on a press outside, with the focus back on its trigger", async () => {
    const menus = [
      { trigger: ".lang-dropdown-trigger", menu: ".lang-dropdown-menu" },
      { trigger: ".font-toggle-btn[title='Font settings']", menu: ".font-panel" },
      { trigger: ".theme-dropdown-trigger", menu: ".theme-dropdown-menu" },
    ];
    const p = await themed("midnight");
    try {
      for (const m of menus) {
        for (const how of ["Escape", "outside"] as const) {
          await p.page.click(m.trigger);
          expect(await p.page.locator(m.menu).count()).toBe(1);
          if (how === "Escape") await p.page.keyboard.press("Escape");
          else {
            // On the empty part of the status row: nothing there takes the focus.
            const row = (await p.page.locator(".status-row").boundingBox())!;
            await p.page.mouse.click(row.x + 20, row.y + row.height / 2);
          }
          await p.settle();
          const after = await p.page.evaluate(
            ([menu, trigger]) => ({
              open: !!document.querySelector(menu),
              focusOnTrigger: document.activeElement === document.querySelector(trigger),
              textMode: document.body.classList.contains("fullscreen-text-mode"),
            }),
            [m.menu, m.trigger],
          );
          expect({ ...m, how, ...after }).toEqual({ ...m, how, open: false, focusOnTrigger: true, textMode: false });
        }
      }
      // A press on a field outside closes the menu and leaves the focus in that field.
      await p.page.click(".lang-dropdown-trigger");
      await p.page.click(".model-text-input");
      expect(
        await p.page.evaluate(() => [
          !!document.querySelector(".lang-dropdown-menu"),
          document.activeElement?.className,
        ]),
      ).toEqual([false, "model-text-input"]);
      expect(await p.faults()).toEqual({ errors: [], violations: [], outside: [] });
    } finally {
      await p.close();
    }
  });

  it("moves the keyboard through the page in its order and rings every focused control", async () => {
    const p = await themed("classic");
    try {
      // The end look of each state, not the transitions between them.
      await p.page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
      await p.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      const stops: { name: string; inOrder: boolean; ring: boolean }[] = [];
      for (let i = 0; i < 40; ++i) {
        await p.page.keyboard.press("Tab");
        const stop = await p.page.evaluate(
          (prevIndex) => {
            const el = document.activeElement as HTMLElement;
            if (!el || el === document.body) return null;
            const all = [...document.querySelectorAll("*")];
            const index = all.indexOf(el);
            // A visible ring: an outline, or a box shadow or border colour that only focus gives (compared with the
            // same element unfocused).
            const focused = getComputedStyle(el);
            const ringOf = (cs: CSSStyleDeclaration) => ({
              outline:
                cs.outlineStyle !== "none" && parseFloat(cs.outlineWidth) > 0 ? cs.outlineColor + cs.outlineWidth : "",
              shadow: cs.boxShadow,
              border: cs.borderTopColor,
            });
            const withFocus = ringOf(focused);
            const bar = el.closest(".model-text-bar");
            const barShadow = bar ? getComputedStyle(bar).boxShadow : "";
            el.blur();
            const without = ringOf(getComputedStyle(el));
            const barWithout = bar ? getComputedStyle(bar).boxShadow : "";
            el.focus({ focusVisible: true } as FocusOptions);
            const ring =
              withFocus.outline !== "" ||
              withFocus.shadow !== without.shadow ||
              withFocus.border !== without.border ||
              barShadow !== barWithout;
            const name = el.getAttribute("title") ?? el.getAttribute("aria-label") ?? el.className ?? el.tagName;
            return { name, index, inOrder: index > prevIndex, ring };
          },
          stops.length ? (stops as unknown as { index: number }[]).at(-1)!.index : -1,
        );
        if (!stop || (stops.length && !stop.inOrder)) break;
        stops.push(stop as never);
      }
      const names = stops.map((s) => s.name);
      // From the title bar down to the footer link.
      expect(names[0]).toBe("Volume");
      expect(names).toEqual(
        expect.arrayContaining(["Capture screen and send to the teacher", "Font settings", "Theme", "footer-link"]),
      );
      expect(names.indexOf("api-btn")).toBeLessThan(names.indexOf("Playback speed"));
      expect(names.indexOf("start-btn start lit")).toBeLessThan(names.indexOf("Font settings"));
      expect(stops.filter((s) => !s.ring).map((s) => s.name)).toEqual([]);
    } finally {
      await p.close();
    }
  });

  it("keeps screenshots of every theme at both widths: idle, streaming and in text mode", async () => {
    mkdirSync(SCREENS, { recursive: true });
    for (const theme of THEMES) {
      for (const [width, height] of [
        [486, 929],
        [360, 600],
      ]) {
        const p = await themed(theme, width, height);
        try {
          const shot = async (state: string) => {
            await p.settle(400);
            await p.page.screenshot({ path: join(SCREENS, `${theme}-${width}-${state}.png`), animations: "disabled" });
          };
          await p.page.evaluate(() => document.fonts.ready);
          await shot("idle");
          await p.page.click(".start-btn");
          await p.settle();
          await p.deliver([
            ["engine-state", "Connecting"],
            ["engine-state", "Streaming"],
            ["input-text", "How big is a circle of radius 2?"],
            ["turn-start", null],
            ["translation-delta", "The area is $A = \\pi r^2 = 4\\pi$, about 12.57 square units."],
            ["translation-done", null],
            ["audio-level", { input: 0.6, output: 0.5, total_ms: 1200 }],
          ]);
          await shot("streaming");
          await p.page.click("button[aria-label='Enter fullscreen']");
          await shot("text");
          expect(await p.faults()).toEqual({ errors: [], violations: [], outside: [] });
        } finally {
          await p.close();
        }
      }
    }
  }, 600_000);
});
