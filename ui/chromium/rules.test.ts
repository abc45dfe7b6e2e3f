// Every rule of the main window's stylesheets matches some element in some state of the page: none is dead weight.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { available, CONFIG, Harness, type PageDriver } from "./harness";

const FILES = ["look.css", "layout.css", "stretch.css"];

/** The selectors of a stylesheet's style rules (inside media rules too, not key frames), one per comma part. */
export function selectorsOf(css: string): string[] {
  const out: string[] = [];
  const stack: string[] = [];
  let text = "";
  for (const ch of css.replace(/\/\*[\s\S]*?\*\//g, "")) {
    if (ch === "{") {
      const head = text.trim();
      if (!head.startsWith("@") && !stack.some((h) => h.startsWith("@keyframes")))
        out.push(...head.split(",").map((s) => s.trim()));
      stack.push(head);
      text = "";
    } else if (ch === "}") {
      stack.pop();
      text = "";
    } else if (ch === ";") text = "";
    else text += ch;
  }
  return out;
}

/** The part of a selector that the document's structure decides: pointer, focus and pseudo-elements dropped. */
export function structural(selector: string): string {
  return (
    selector.replace(/::?[-\w]+(\([^)]*\))?/g, (m) => (/^:(not|disabled|has)\b/.test(m) ? m : "")).trim() || "html"
  );
}

const h = new Harness();
beforeAll(async () => {
  if (available) await h.start();
});
afterAll(async () => {
  if (available) await h.stop();
});

describe.skipIf(!available)("the main window's stylesheets", () => {
  it("hold no rule that no element of the page matches", async () => {
    const selectors = FILES.flatMap((f) =>
      selectorsOf(readFileSync(fileURLToPath(new URL(`../src/styles/${f}`, import.meta.url)), "utf8")).map((s) => ({
        file: f,
        s,
        q: structural(s),
      })),
    );
    expect(selectors.length).toBeGreaterThan(100);
    const matched = new Set<string>();
    const look = async (p: PageDriver) => {
      const hits: string[] = await p.page.evaluate(
        (qs) =>
          qs.filter((q) => {
            try {
              return document.querySelector(q) !== null;
            } catch {
              return false;
            }
          }),
        selectors.map((x) => x.q),
      );
      hits.forEach((q) => matched.add(q));
    };

    // Each theme at rest, with the three menus open in turn.
    for (const theme of ["luxury", "classic"]) {
      const p = await h.open({ width: 360, height: 700, answers: { load_config: { ...CONFIG, theme } } });
      await look(p);
      for (const trigger of [
        ".lang-dropdown-trigger",
        ".font-toggle-btn[title='Font settings']",
        ".theme-dropdown-trigger",
      ]) {
        await p.page.click(trigger);
        await look(p);
        await p.page.keyboard.press("Escape");
      }
      for (const mode of ["Read", "Drill"]) {
        await p.page.click(`.mode-option:has-text('${mode}')`);
        await look(p);
      }
      await p.close();
    }
    // The other themes at rest: rules that hang on one theme's attribute.
    for (const theme of ["ocean", "forest"]) {
      const p = await h.open({ width: 360, height: 700, answers: { load_config: { ...CONFIG, theme } } });
      await look(p);
      await p.close();
    }
    // A running lesson: meter, capture box, live-text status, sending, desync notice, dialogs, text mode.
    const p = await h.open({
      answers: {
        send_screen_shot: "queued",
        send_text: { hold: true },
        "dialog.message": { error: "no dialog" },
        "dialog.save": "/tmp/lesson.txt",
        get_save_path: null,
      },
      storage: { "kyvelmora.reviewWords": JSON.stringify(["radius", "chord"]) },
    });
    await p.page.fill(".model-text-input", "hello");
    await p.page.keyboard.press("Enter");
    await p.page.click("button[title='Send the current screen to the teacher']");
    await p.page.click(".app-footer .footer-btn:has-text('Save')");
    await p.settle();
    await look(p);
    await p.page.click(".start-btn");
    await p.settle();
    await p.state("Streaming");
    await p.page.fill(".model-text-input", "hello");
    await p.page.keyboard.press("Enter");
    await p.deliver([["ui-desync", { reported: true }]]);
    await look(p);
    for (const open of [".model-text-popup-btn", ".header-row button[title='Tone']", ".header-row .api-btn"]) {
      await p.page.click(open);
      await p.settle();
      await look(p);
      await p.page.keyboard.press("Escape");
    }
    await p.page.click("button[aria-label='Enter fullscreen']");
    await p.settle();
    await look(p);
    await p.close();
    // The key gate.
    const gate = await h.open({ answers: { get_secure_setting: { error: "Credential not found: apiKey" } } });
    await gate.page.keyboard.press("Escape");
    await look(gate);
    await gate.close();

    const dead = selectors.filter((x) => !matched.has(x.q)).map((x) => `${x.file}: ${x.s}`);
    expect(dead).toEqual([]);
  }, 300_000);
});
