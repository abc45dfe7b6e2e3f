import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const read = (rel: string) => readFileSync(fileURLToPath(new URL(rel, import.meta.url)), "utf8");

const THEMES = ["luxury", "midnight", "ocean", "forest", "classic"];

// The custom properties each theme ends up with: the union of every block whose selector applies to it.
function themeProperties(css: string): Map<string, Set<string>> {
  const themes = new Map(THEMES.map((t) => [t, new Set<string>()]));
  const rules = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const m of rules.matchAll(/(html\[data-theme[^{}]*)\{([^}]*)\}/g)) {
    const selector = m[1].trim();
    const only = selector.match(/^html\[data-theme="(\w+)"\]$/);
    const except = selector.match(/^html\[data-theme\]:not\(\[data-theme="(\w+)"\]\)$/);
    const applies = (t: string) => (only ? only[1] === t : except ? except[1] !== t : selector === "html[data-theme]");
    const props = [...m[2].matchAll(/(--[\w-]+)\s*:/g)].map((p) => p[1]);
    for (const [t, set] of themes) if (applies(t)) props.forEach((p) => set.add(p));
  }
  return themes;
}

describe("page shell", () => {
  const doc = new DOMParser().parseFromString(read("../index.html"), "text/html");

  it("has the head in the order the first frame needs", () => {
    const head = [...doc.head.children].map((e) => e.tagName.toLowerCase());
    expect(head).toEqual(["meta", "link", "meta", "title", "style", "script"]);
    expect(doc.documentElement.lang).toBe("en");
    expect(doc.title).toBe("Voxantra");
    expect(doc.querySelector('link[rel="icon"]')?.getAttribute("type")).toBe("image/svg+xml");
  });

  it("paints near-black from the first frame under the style nonce placeholder", () => {
    const style = doc.querySelector("style");
    expect(style?.getAttribute("nonce")).toBe("__VOX_STYLE_NONCE__");
    expect(style?.textContent).toBe("html,body,#root{margin:0;padding:0;background:#0a0a0f;width:100%;height:100%}");
  });

  it("holds only the empty root element in its body", () => {
    expect([...doc.body.children].map((e) => e.id)).toEqual(["root"]);
    expect(doc.getElementById("root")?.childNodes.length).toBe(0);
  });
});

describe("base stylesheet", () => {
  const themes_css = read("./styles/themes.css");
  const base = read("./styles/base.css");

  it("gives all five themes the same custom properties", () => {
    const themes = themeProperties(themes_css + base);
    const luxury = themes.get("luxury")!;
    expect(luxury.size).toBeGreaterThan(50);
    for (const [name, props] of themes) {
      const extra = name === "classic" ? new Set(["--transition-normal", "--accent-gradient-vivid"]) : new Set();
      const missing = [...luxury].filter((p) => !props.has(p));
      const surplus = [...props].filter((p) => !luxury.has(p) && !extra.has(p));
      expect({ name, missing, surplus }).toEqual({ name, missing: [], surplus: [] });
    }
  });

  it("uses no custom property that no block defines", () => {
    const defined = themeProperties(themes_css + base).get("classic")!;
    themeProperties(themes_css + base)
      .get("luxury")!
      .forEach((p) => defined.add(p));
    const used = [...(themes_css + base).matchAll(/var\((--[\w-]+)\)/g)].map((m) => m[1]);
    expect(used.filter((u) => !defined.has(u))).toEqual([]);
  });

  it("scopes every rule under html[data-theme] and imports no outside host", () => {
    const selectors: string[] = [];
    let text = "";
    const atDepth: number[] = [];
    let depth = 0;
    for (const ch of base.replace(/\/\*[\s\S]*?\*\//g, "")) {
      if (ch === "{") {
        const head = text.trim();
        if (head.startsWith("@")) atDepth.push(depth);
        else if (!atDepth.some((d) => d < depth && head.match(/^(from|to|\d)/))) selectors.push(head);
        depth++;
        text = "";
      } else if (ch === "}") {
        depth--;
        if (atDepth.length && atDepth[atDepth.length - 1] === depth) atDepth.pop();
        text = "";
      } else if (ch === ";") {
        text = "";
      } else {
        text += ch;
      }
    }
    expect(selectors.length).toBeGreaterThan(10);
    for (const sel of selectors) {
      for (const part of sel.split(",")) expect(part.trim()).toMatch(/^html\[data-theme\]/);
    }
    expect(base).not.toMatch(/@import\s+url\(\s*["']?https?:/);
  });
});
