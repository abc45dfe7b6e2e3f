import { describe, expect, it } from "vitest";
import { renderTranscript } from "../transcript/renderers";
import { fuzzTexts } from "./fuzzTexts";
import { markupFaults } from "./markupProperty";

describe("rendered transcript markup", () => {
  it("holds only inert elements and attributes, whatever the text", () => {
    const faulty: { text: string; faults: string[] }[] = [];
    for (const text of fuzzTexts(200, 17)) {
      const faults = markupFaults(renderTranscript(text));
      if (faults.length > 0) faulty.push({ text, faults });
    }
    expect(faulty.slice(0, 3)).toEqual([]);
  }, 60_000);

  it("notices the faults it looks for", () => {
    expect(markupFaults('<img src=x onerror="a()"><a href="x">y</a><span style="color:red">z</span>')).toEqual([
      "element IMG",
      "src on IMG",
      "handler onerror on IMG",
      "element A",
      "href on A",
      "style on SPAN",
    ]);
    const drawing = encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" onload="a()"><script/></svg>');
    expect(markupFaults(`<canvas class="figure-canvas" data-svg="${drawing}" style="width:1px"></canvas>`)).toEqual([
      "drawing handler onload",
      "drawing holds script",
    ]);
  });
});

describe("the renderers behind fenced blocks", () => {
  it("sanitises model-written SVG and compiles figure specs into placeholders", () => {
    const svg = renderTranscript(
      '```svg\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 50" onclick="x()"><script>x()</script>' +
        '<rect width="10" height="10"/></svg>\n```',
    );
    const drawing = decodeURIComponent(/data-svg="([^"]*)"/.exec(svg)![1]);
    expect(drawing).toContain("<rect");
    expect(drawing).not.toMatch(/script|onclick/);
    expect(svg).toContain('style="aspect-ratio:100/50;');

    const cube = renderTranscript("```figure\ntype: cube\nsize: 120\n```");
    expect(cube).toMatch(/^<canvas class="figure-canvas" data-svg="%3Csvg/);
    const faulty = renderTranscript("```figure\ntype: cube\nplane: AE@0.3 QX@0.5 CG@0.7\n```");
    expect(faulty).toMatch(/^<div class="figure-fallback"><canvas class="figure-canvas" /);
    expect(faulty).toContain('<div class="figure-fallback-hint">Cannot render figure: ');
  });

  it("typesets formulas and falls back for prose", () => {
    expect(renderTranscript("so $x^2$ grows")).toMatch(/^so <span class="katex">/);
    expect(renderTranscript("$$\\frac{1}{2}$$")).toMatch(
      /^<div class="katex-formula-display-wrap"><span class="katex-display">/,
    );
  });
});
