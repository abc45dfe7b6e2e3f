import { describe, expect, it } from "vitest";
import { FENCED_BLOCK_LIMIT, figureCanvasHtml, renderFencedBlock, scanFence } from "./fence";
import { stubRenderers } from "./testRenderers";

describe("scanFence", () => {
  const cases: [string, string, { lang: string; content: string; next: number } | null][] = [
    ["closed block", "```js\na=1\n```\nafter", { lang: "js", content: "a=1\n", next: 14 }],
    ["closing line with trailing blanks and CR", "```\nx\n```  \r\nrest", { lang: "", content: "x\n", next: 13 }],
    ["closing line at the end without line feed", "```py\nx\n```", { lang: "py", content: "x\n", next: 11 }],
    ["four backticks do not close", "```js\nx\n````\n", null],
    ["backticks with a tag do not close", "```js\nx\n```js\n", null],
    ["indented backticks do not close", "```js\nx\n  ```\n", null],
    ["unclosed svg runs to the end", "```svg\n<svg>", { lang: "svg", content: "<svg>", next: 12 }],
    ["unclosed fig runs to the end", "``` fig \ntype: cube", { lang: "fig", content: "type: cube", next: 19 }],
    ["unclosed js does not count", "```js\nlet a", null],
    ["unclosed SVG in capitals does not count", "```SVG\n<svg>", null],
    ["figure fence with nothing after its line feed", "```figure\n", null],
    ["fence line without line feed", "```figure", null],
    ["no backticks", "``x", null],
    ["block longer than the limit", "```js\n" + "x\n".repeat(FENCED_BLOCK_LIMIT / 2) + "```\n", null],
    ["unclosed figure longer than the limit", "```svg\n<svg>" + " ".repeat(FENCED_BLOCK_LIMIT), null],
  ];
  it.each(cases)("%s", (_, text, want) => {
    const got = scanFence(text, 0);
    if (want === null) return expect(got).toBeNull();
    expect(got && { lang: got.lang, content: text.slice(got.contentStart, got.contentEnd), next: got.next }).toEqual(
      want,
    );
  });

  it("still finds an unclosed figure behind an unclosed block it already scanned past", () => {
    const memo = {};
    const text = "```js\nopen\n```svg\n<svg>";
    expect(scanFence(text, 0, memo)).toBeNull();
    expect(scanFence(text, 11, memo)).toEqual({ lang: "svg", contentStart: 18, contentEnd: 23, next: 23 });
  });
});

describe("renderFencedBlock", () => {
  const render = (text: string) => renderFencedBlock(text, 0, stubRenderers)?.html ?? null;

  it("draws svg and xml blocks on a canvas and hints at invalid ones", () => {
    for (const tag of ["svg", "xml", "SVG"]) {
      const html = render("```" + tag + '\n<svg viewBox="0 0 10 5"></svg>\n```')!;
      expect(html).toMatch(/^<canvas class="figure-canvas" data-svg="[^"<>]*" style="aspect-ratio:10\/5;/);
    }
    expect(render("```svg\nnot a drawing\n```")).toBe(
      '<div class="figure-fallback"><div class="figure-fallback-hint">' +
        "Cannot render this SVG diagram (invalid SVG content).</div></div>",
    );
  });

  it("takes the kind from an untagged block's first line", () => {
    const html = render("```\nfigure\ntype: cube\n```")!;
    expect(html).toContain('class="figure-canvas"');
    expect(render("```\nfigure\r\ntype: cube\n```")).toContain('class="figure-canvas"');
    expect(render("```text\nFigure\ntype: cube\n```")).toMatch(/^<div class="code-block">Figure<br>/);
  });

  it("shows a solid without its faulty plane, with the escaped hint under it", () => {
    const html = render("```figure\ntype: cube\nplane: bad\nsize: 2\n```")!;
    expect(html).toMatch(/^<div class="figure-fallback"><canvas class="figure-canvas" /);
    expect(html).toContain(
      '<div class="figure-fallback-hint">Cannot render figure: Edge XY is not an edge of the cube &lt;ABCD&gt;.</div></div>',
    );
  });

  it("shows only the hint when the second try fails too", () => {
    expect(render("```fig\nplane: bad\n```")).toBe(
      '<div class="figure-fallback"><div class="figure-fallback-hint">' +
        "Cannot render figure: Edge XY is not an edge of the cube &lt;ABCD&gt;.</div></div>",
    );
    // Only a "plane" line that starts at the line's first character is dropped.
    expect(render("```fig\ntype: cube\n plane: bad\n```")).not.toContain("<canvas");
  });

  it("escapes code blocks and writes each line feed as a break", () => {
    expect(render('```html\n<b onclick="x()">&</b>\n\n```')).toBe(
      '<div class="code-block">&lt;b onclick="x()"&gt;&amp;&lt;/b&gt;<br><br></div>',
    );
  });
});

describe("figureCanvasHtml", () => {
  const style = (markup: string) => /style="([^"]*)"/.exec(figureCanvasHtml(markup))?.[1];
  it.each([
    ['<svg viewBox="0 0 356 258"></svg>', "aspect-ratio:356/258;width:100%;max-width:560px"],
    ['<svg VIEWBOX="-5,-5, 10.5 0.25"></svg>', "aspect-ratio:10.5/0.25;width:100%;max-width:560px"],
    ['<svg viewBox="0 0 0 10"></svg>', "aspect-ratio:4/3;width:100%;max-width:560px"],
    ['<svg viewBox="0 0 1e3 10"></svg>', "aspect-ratio:4/3;width:100%;max-width:560px"],
    ["<svg></svg>", "aspect-ratio:4/3;width:100%;max-width:560px"],
  ])("%s → %s", (markup, want) => expect(style(markup)).toBe(want));

  it("takes the first svg element whole, nested ones included, and encodes it", () => {
    const markup = 'x<SVG a="1"><svg><g/></svg><svg/></SVG><svg>second</svg>';
    const html = figureCanvasHtml(markup);
    const encoded = /data-svg="([^"]*)"/.exec(html)![1];
    expect(decodeURIComponent(encoded)).toBe('<SVG a="1"><svg><g/></svg><svg/></SVG>');
  });

  it("shows an empty fallback block for a self-closing root, with the hint when there is one", () => {
    expect(figureCanvasHtml('<svg xmlns="http://www.w3.org/2000/svg"/>')).toBe('<div class="figure-fallback"></div>');
    expect(figureCanvasHtml("<svg/>", "H")).toBe(
      '<div class="figure-fallback"><div class="figure-fallback-hint">H</div></div>',
    );
  });
});
