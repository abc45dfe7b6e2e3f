import { describe, expect, it } from "vitest";
import { renderTranscriptHtml, type TranscriptRenderers } from "./renderText";
import { renderTranscript } from "./renderers";
import { stubRenderers } from "./testRenderers";

// Model text that once threw out of the renderers and broke the item it was in.
describe("hostile model text through the page's renderers", () => {
  const fig = (body: string) => "Look:\n```fig\n" + body + "\n```\nafter.";
  it.each([
    ["figure type __proto__", fig('{"type":"__proto__"}')],
    ["figure type constructor", fig('{"type":"constructor"}')],
    ["side with its own toString", fig('{"type":"triangle","sides":[{"toString":1}]}')],
    ["3,000 nested arrays", fig('{"type":"cube","labels":' + "[".repeat(3000) + "]".repeat(3000) + "}")],
    ["lone surrogate in a JSON label", fig('{"type":"circle","label":"\\ud800 x"}')],
    ["lone surrogate in an SVG drawing", '```svg\n<svg viewBox="0 0 10 10"><text>\ud800</text></svg>\n```\nafter.'],
    ["120 KB display formula", "$$" + "^(".repeat(60000) + "$$\nafter."],
    ["deep braces", "$$x" + "^{".repeat(30000) + "}".repeat(30000) + "$$\nafter."],
    ["a formula just over the fallback's nesting", "$$" + "^(".repeat(40) + "x" + ")".repeat(40) + "$$\nafter."],
  ])("%s renders as text, never throws", (_name, text) => {
    const html = renderTranscript(text);
    expect(typeof html).toBe("string");
    expect(html).toMatch(/after\.<br>$/);
  });

  it("shows a formula longer than the limit as escaped plain text", () => {
    const html = renderTranscript("$$" + "<".repeat(30000) + "$$");
    expect(html).not.toContain("katex");
    expect(html).not.toContain("formula-math");
    expect(html).toContain("&lt;&lt;&lt;");
  });
});

describe("a renderer that throws", () => {
  const boom = () => {
    throw new RangeError("too deep");
  };
  it.each<[string, Partial<TranscriptRenderers>, string, string]>([
    ["display formula", { renderFormulaHtml: boom }, "A $$x<y$$ b", "A $$x&lt;y$$ b"],
    ["inline formula", { renderFormulaHtml: boom }, "A $x$ b", "A $x$ b"],
    ["svg drawing", { sanitizeSvg: boom }, "```svg\n<svg/>\n```\nb", "```svg<br>&lt;svg/&gt;<br>```<br>b"],
    ["figure spec", { renderFigureSpec: boom }, "```fig\ntype: cube\n```\nb", "```fig<br>type: cube<br>```<br>b"],
  ])("shows a %s as plain text and renders the rest", (_name, failing, text, want) => {
    expect(renderTranscriptHtml(text, { ...stubRenderers, ...failing })).toBe(want);
  });
});
