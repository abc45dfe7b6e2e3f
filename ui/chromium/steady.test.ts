// Controls that stay under the pointer and small things that read right, in chromium: dialogs that keep their rows
// in place when their content changes, the font panel beside its button, the narrow window's equalizer, the text
// colour swatch, the voice select's ellipsis and the key gate's words.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { available, CONFIG, Harness, type PageDriver } from "./harness";

const THEMES = ["luxury", "midnight", "ocean", "forest", "classic"] as const;
const SIZES = [
  [486, 929],
  [360, 600],
] as const;

const h = new Harness();
beforeAll(async () => {
  if (available) await h.start();
});
afterAll(async () => {
  if (available) await h.stop();
});

// The page with its transitions and animations off: boxes are measured where they end, not on their way there.
async function open(theme: string, width: number, height: number, answers: Record<string, unknown> = {}) {
  const p = await h.open({ width, height, answers: { load_config: { ...CONFIG, theme }, ...answers } });
  await p.page.addStyleTag({
    content: "*, *::before, *::after { transition: none !important; animation: none !important; }",
  });
  return p;
}

/** The top of each element `selector` names, rounded to a tenth of a pixel. */
const tops = (p: PageDriver, selector: string) =>
  p.page.evaluate(
    (sel) => [...document.querySelectorAll(sel)].map((e) => Math.round(e.getBoundingClientRect().top * 10) / 10),
    selector,
  );

async function openEqualizer(p: PageDriver): Promise<void> {
  await p.page.click(".header-row .api-btn");
  await p.page.click(".options-eq-row button");
  await p.page.waitForSelector(".eq-dialog .eq-band");
  await p.layoutSettled();
}

describe.skipIf(!available)("controls that stay put", () => {
  it("keeps the equalizer's tab row and the rows above a switched effect where they were", async () => {
    for (const [width, height] of SIZES) {
      const p = await open("ocean", width, height);
      try {
        await openEqualizer(p);
        const before = await tops(p, ".eq-tabs, .eq-title");
        await p.page.click(".eq-tab:has-text('Audio Effects')");
        await p.layoutSettled();
        expect({ width, tabs: await tops(p, ".eq-tabs, .eq-title") }).toEqual({ width, tabs: before });
        // Turning the compressor on opens its rows under it; its own switch and every row above stay.
        const switches = () => tops(p, ".eq-effect .eq-switch");
        const compressor = await p.page.evaluate(() =>
          [...document.querySelectorAll(".eq-effect")].findIndex((c) => c.textContent?.includes("Compressor")),
        );
        const was = await switches();
        // Pressed as a script does: the pointer's way would scroll the switch into view first.
        await p.page.evaluate((i) => {
          (document.querySelectorAll(".eq-effect .eq-switch")[i] as HTMLElement).click();
        }, compressor);
        await p.layoutSettled();
        const now = await switches();
        expect({ width, above: now.slice(0, compressor + 1) }).toEqual({ width, above: was.slice(0, compressor + 1) });
      } finally {
        await p.close();
      }
    }
  });

  it("opens every dialog from the top of the window, not from its middle", async () => {
    for (const [width, height] of SIZES) {
      const p = await open("midnight", width, height);
      try {
        await p.page.click(".header-row button[title='Tone']");
        await p.layoutSettled();
        const tone = await tops(p, ".modal");
        await p.page.keyboard.press("Escape");
        await p.page.click(".model-text-popup-btn");
        await p.layoutSettled();
        const templates = await tops(p, ".modal");
        // Two dialogs of different heights start at the same line.
        expect({ width, same: tone[0] === templates[0], high: tone[0] < height / 4 }).toEqual({
          width,
          same: true,
          high: true,
        });
      } finally {
        await p.close();
      }
    }
  });

  it("opens the font panel beside its button: neither the T button nor the theme button moves", async () => {
    for (const [width, height] of SIZES) {
      const p = await open("forest", width, height);
      try {
        const boxes = () =>
          p.page.evaluate(() =>
            [".font-toggle-btn[title='Font settings']", ".theme-dropdown-trigger"].map((s) => {
              const r = document.querySelector(s)!.getBoundingClientRect();
              return [Math.round(r.left), Math.round(r.top)];
            }),
          );
        const closed = await boxes();
        await p.page.click(".font-toggle-btn[title='Font settings']");
        await p.layoutSettled();
        expect(await p.visible(".font-panel")).toBe(true);
        expect({ width, open: await boxes() }).toEqual({ width, open: closed });
      } finally {
        await p.close();
      }
    }
  });

  it("keeps the narrow window's effect tabs on one line and the compressor's slider rows apart", async () => {
    const p = await open("classic", 360, 600);
    try {
      await openEqualizer(p);
      await p.page.click(".eq-tab:has-text('Audio Effects')");
      await p.page.locator(".eq-effect", { hasText: "Compressor" }).locator(".eq-switch").click();
      await p.layoutSettled();
      const seen = await p.page.evaluate(() => {
        // Each tab's label lies on one line: its text has one line box.
        const tabs = [...document.querySelectorAll(".eq-tab")].map((t) => {
          const range = document.createRange();
          range.selectNodeContents(t);
          return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
        });
        const card = [...document.querySelectorAll(".eq-effect")].find((c) => c.textContent?.includes("Compressor"))!;
        const sliders = [...card.querySelectorAll<HTMLInputElement>(".eq-effect-row input")].map((s) =>
          s.getBoundingClientRect(),
        );
        // The thumb is as tall as the browser draws it: at least the slider's own box.
        const thumb = 16;
        const gaps = sliders.slice(1).map((r, i) => r.top + r.height / 2 - (sliders[i].top + sliders[i].height / 2));
        return {
          oneLine: tabs.every((lines) => lines === 1) ? true : tabs,
          rows: sliders.length,
          apart: gaps.every((g) => g >= thumb + 4),
        };
      });
      expect(seen).toEqual({ oneLine: true, rows: 4, apart: true });
    } finally {
      await p.close();
    }
  });
});

describe.skipIf(!available)("small things that read right", () => {
  it("shows the text colour the transcript is drawn in on the colour swatch, in every theme", async () => {
    for (const theme of THEMES) {
      const p = await open(theme, 486, 929, { load_config: { ...CONFIG, theme, font_color: "" } });
      try {
        await p.page.click(".font-toggle-btn[title='Font settings']");
        await p.settle();
        const seen = await p.page.evaluate(() => {
          const rgb = getComputedStyle(document.querySelector(".history-text-scroll")!).color;
          const hex =
            "#" +
            (rgb.match(/\d+/g) ?? [])
              .slice(0, 3)
              .map((v) => Number(v).toString(16).padStart(2, "0"))
              .join("");
          return { swatch: (document.querySelector(".font-color-picker") as HTMLInputElement).value, text: hex };
        });
        expect({ theme, same: seen.swatch === seen.text, ...seen }).toMatchObject({ theme, same: true });
      } finally {
        await p.close();
      }
    }
  });

  it("draws the fullscreen button's tip in the page, so that it goes with the button in text mode", async () => {
    const p = await open("midnight", 486, 929);
    try {
      const button = "button[aria-label='Enter fullscreen']";
      await p.page.hover(button);
      await p.settle(900);
      const tip = await p.page.evaluate((sel) => {
        const el = document.querySelector(sel)!;
        const after = getComputedStyle(el, "::after");
        const r = el.getBoundingClientRect();
        return { content: after.content, native: el.getAttribute("title"), inWindow: r.left >= 0 };
      }, button);
      expect(tip).toEqual({ content: '"Enter fullscreen"', native: null, inWindow: true });
      await p.page.click(button);
      await p.settle();
      expect(
        await p.page.evaluate(() =>
          [...document.querySelectorAll("[title], [data-tip]")]
            .map((e) => e.getAttribute("title") ?? e.getAttribute("data-tip"))
            .filter((t) => /fullscreen/i.test(t ?? "")),
        ),
      ).toEqual(["Exit fullscreen (Esc)"]);
    } finally {
      await p.close();
    }
  });

  it("ends the voice's name with an ellipsis where the select is too narrow for it", async () => {
    const p = await open("luxury", 360, 600);
    try {
      await p.page.selectOption(".voice-select", "Fenrir");
      await p.settle();
      const seen = await p.page.evaluate(() => {
        const label = document.querySelector(".voice-select-label") as HTMLElement;
        const cs = getComputedStyle(label);
        return {
          text: label.textContent,
          cut: label.scrollWidth > label.clientWidth,
          ellipsis: cs.textOverflow,
          selectInk: getComputedStyle(document.querySelector(".voice-select")!).color,
        };
      });
      expect(seen).toEqual({
        text: "Fenrir — Excitable, Lower middle pitch",
        cut: true,
        ellipsis: "ellipsis",
        selectInk: "rgba(0, 0, 0, 0)",
      });
    } finally {
      await p.close();
    }
  });
});
