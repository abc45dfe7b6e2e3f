import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { THEMES } from "../settings/uiConfig";
import { themeBackdrops } from "./themeBackdrops";

describe("theme backdrops", () => {
  it("gives every theme of the stylesheet its backdrop colour", () => {
    const stylesheet = "../styles/themes.css"; // a name, not a literal: the bundler would turn the literal into an asset
    const css = readFileSync(fileURLToPath(new URL(stylesheet, import.meta.url)), "utf8");
    const backdrops = themeBackdrops(css, THEMES);
    expect(Object.keys(backdrops)).toEqual([...THEMES]);
    for (const color of Object.values(backdrops)) expect(color).toMatch(/^#[0-9a-f]{6}$/);
    expect(backdrops.classic).toBe("#ffffff");
  });

  it.each([
    [
      "the first block that sets it",
      'html[data-theme="a"] { --x: 1; }\nhtml[data-theme="a"] { --bg-void: #0D1838; }',
      "#0d1838",
    ],
    ["another theme's block is not taken", 'html[data-theme="b"] { --bg-void: #111111; }', null],
    ["a colour not of the form #rrggbb", 'html[data-theme="a"] { --bg-void: rgb(1, 2, 3); }', null],
  ])("%s", (_, css, color) => {
    if (color) expect(themeBackdrops(css, ["a"])).toEqual({ a: color });
    else expect(() => themeBackdrops(css, ["a"])).toThrow(/theme a/);
  });
});
