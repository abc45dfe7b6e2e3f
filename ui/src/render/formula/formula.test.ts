import katex from "katex";
import fc from "fast-check";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { matchBracket, splitTopLevelCommas } from "./brackets";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import {
  FALLBACK_NESTING_LIMIT,
  FormulaFallback,
  fallbackFormulaHtml,
  fallbackFormulaNodes,
  type FormulaNode,
} from "./fallback";
import { normalizeFormula, prepareKatexInput } from "./normalize";
import * as fallbackModule from "./fallback";
import { katexOptions, loadTypesetter, renderFormulaHtml } from "./renderFormula";

beforeAll(() => loadTypesetter());

// jsdom parsing and property runs are slow on a loaded machine; no test here is about speed.
vi.setConfig({ testTimeout: 60_000 });

const fallbackHtml = (tex: string) => {
  vi.spyOn(katex, "renderToString").mockReturnValue('<span class="katex-error">x</span>');
  try {
    return renderFormulaHtml(tex, false);
  } finally {
    vi.restoreAllMocks();
  }
};

afterEach(() => vi.restoreAllMocks());

describe("normalizeFormula and prepareKatexInput", () => {
  it.each([
    ["x*y", "x\\cdot y"],
    ["2**3", "2^3"],
    ["Math.pow(2, 10)", "(2)^(10)"],
    ["FV = P(1 + r/n)^(n*t)", "FV = P(1 + \\frac{r}{n})^{nt}"],
    ["fv=p(1+r/n)^nt", "FV = P(1 + \\frac{r}{n})^{nt}"],
    ["BMI = w / (h/100)^2", "BMI = \\frac{w}{(\\frac{h}{100})^2}"],
    ["H = 24 + 4×(c - 2); c = 2 + (H - 24)/4", "H = 24 + 4(c - 2); c = 2 + \\frac{H - 24}{4}"],
    [
      "Adult weight = (Puppy weight / Puppy age in weeks) * 52",
      "Adult weight = \\frac{Puppy weight}{Puppy age in weeks} \\cdot  52",
    ],
    ["p = Z, n = A - Z, e = Z - z", "p = Z, n = A - Z, e = Z - z"],
    ["\\left( a \\right)", "( a )"],
    ["\\left[x\\right] + \\left|y\\right| \\left.z\\right.", "[x] + |y| z"],
    ["a\\;b\\,c\\!d", "a b cd"],
    ["a ≥ b, a≤b, a≠b, a − b", "a \\geq  b, a\\leq b, a\\neq b, a - b"],
    ["  x \n\t +   y ", "x + y"],
  ])("%j reaches KaTeX as %j", (input, expected) => {
    expect(prepareKatexInput(input)).toBe(expected);
  });

  it("keeps the symbols for the fallback road, only KaTeX gets commands", () => {
    expect(normalizeFormula("x*y ≥ 2")).toBe("x×y ≥ 2");
    expect(normalizeFormula("")).toBe("");
    expect(normalizeFormula(null)).toBe("");
  });

  const words = (n: number) => Array.from({ length: n }, (_, i) => `w${i}`).join(" ");
  it.each([
    [words(22), true],
    [words(23), false],
    [words(23) + " =", true],
    [words(23) + " x^2", true],
    [words(23) + " a_b", true],
    [words(23) + " \\alpha", true],
  ])("prose of %#: typeset %s", (text, typeset) => {
    expect(prepareKatexInput(text) !== null).toBe(typeset);
  });

  it.each(["", "   ", "\\!", "\\left.\\right."])("gives nothing for the empty formula %j", (text) => {
    expect(prepareKatexInput(text)).toBeNull();
  });
});

describe("matchBracket and splitTopLevelCommas", () => {
  it.each([
    ["a(b(c)d)e", 2, { content: "b(c)d", end: 7 }],
    ["(b", 1, { content: "b", end: 2 }],
    ["()", 1, { content: "", end: 1 }],
  ])("matches %j from %i", (text, start, expected) => {
    expect(matchBracket(text, start, "(", ")")).toEqual(expected);
  });

  it.each([
    ["n, k", ["n", " k"]],
    ["f(a, b), c", ["f(a, b)", " c"]],
    ["a), b, (c, d", ["a)", " b", " (c, d"]],
    ["", [""]],
  ])("splits %j", (text, pieces) => {
    expect(splitTopLevelCommas(text)).toEqual(pieces);
  });
});

describe("fallback formulas", () => {
  it.each([
    ["", '<span class="formula-math"></span>'],
    ["a^(b+c)", '<span class="formula-math">a<sup>b+c</sup></span>'],
    ["a^{b^2}", '<span class="formula-math">a<sup>b<sup>2</sup></sup></span>'],
    ["a^+", '<span class="formula-math">a^+</span>'],
    ["x_1", '<span class="formula-math">x<sub>1</sub></span>'],
    ["x^", '<span class="formula-math">x^</span>'],
    ["a^(b", '<span class="formula-math">a<sup>b</sup></span>'],
    ["a^(b c d", '<span class="formula-math">a<sup>b c d</sup></span>'],
    [
      "sum_{i=1}^{n} i",
      '<span class="formula-math"><span class="math-sum">Σ<sub>i=1</sub><sup>n</sup></span> i</span>',
    ],
    ["\\sum_k x", '<span class="formula-math"><span class="math-sum">Σ<sub>k</sub></span> x</span>'],
    ["Σ^+", '<span class="formula-math"><span class="math-sum">Σ</span>+</span>'],
    ["\\Sigma x", '<span class="formula-math"><span class="math-sum">Σ</span> x</span>'],
    ["(Sigma)", '<span class="formula-math">(<span class="math-sum">Σ</span>)</span>'],
    ["summary", '<span class="formula-math">summary</span>'],
    ["we assume Sigmas", '<span class="formula-math">we assume Sigmas</span>'],
    ["2sum", '<span class="formula-math">2<span class="math-sum">Σ</span></span>'],
    [
      "binom(n, k)",
      '<span class="formula-math"><span class="math-binom">(<span class="math-binom-stack"><span class="math-binom-top">n</span><span class="math-binom-bottom">k</span></span>)</span></span>',
    ],
    [
      "\\binom{n} {k}",
      '<span class="formula-math"><span class="math-binom">(<span class="math-binom-stack"><span class="math-binom-top">n</span><span class="math-binom-bottom">k</span></span>)</span></span>',
    ],
    [
      "binom(f(a, b))",
      '<span class="formula-math"><span class="math-binom">(<span class="math-binom-stack"><span class="math-binom-top">f(a, b)</span><span class="math-binom-bottom"></span></span>)</span></span>',
    ],
    [
      "\\frac{a}{b}",
      '<span class="formula-math"><span class="math-frac"><span class="math-frac-num">a</span><span class="math-frac-bar" aria-hidden="true"></span><span class="math-frac-den">b</span></span></span>',
    ],
    [
      "\\frac { x^2 } {2}",
      '<span class="formula-math"><span class="math-frac"><span class="math-frac-num">x<sup>2</sup></span><span class="math-frac-bar" aria-hidden="true"></span><span class="math-frac-den">2</span></span></span>',
    ],
    ["\\frac{a} b", '<span class="formula-math">\\frac{a}b</span>'],
    ["\\frac x", '<span class="formula-math">\\fracx</span>'],
    ["\\binom{n} k", '<span class="formula-math">\\binom{n}k</span>'],
    ["a*b <c> & d", '<span class="formula-math">a×b &lt;c&gt; &amp; d</span>'],
  ])("%j", (tex, html) => {
    expect(fallbackHtml(tex)).toBe(html);
  });

  it("draws long prose without the typesetter, with * as ×", () => {
    const spy = vi.spyOn(katex, "renderToString");
    const prose = Array.from({ length: 30 }, (_, i) => `word${i}`).join(" ") + " 3*4";
    const html = renderFormulaHtml(prose, false);
    expect(spy).not.toHaveBeenCalled();
    expect(html).toContain("3×4");
    expect(html.startsWith('<span class="formula-math">')).toBe(true);
  });

  it("gives the node list for a mixed formula", () => {
    expect(fallbackFormulaNodes("2*x^2 + sum_i")).toEqual([
      "2×x",
      { kind: "sup", children: ["2"] },
      " + ",
      { kind: "sum", lower: ["i"], upper: null },
    ]);
  });
});

describe("renderFormulaHtml with KaTeX", () => {
  it("calls KaTeX once per formula with the pinned options", () => {
    const spy = vi.spyOn(katex, "renderToString");
    const html = renderFormulaHtml("x*y", true);
    expect(spy).toHaveBeenCalledTimes(1);
    expect(spy).toHaveBeenCalledWith("x\\cdot y", {
      displayMode: true,
      throwOnError: false,
      strict: "ignore",
      trust: false,
      maxExpand: 1000,
      maxSize: 50,
    });
    expect(html).toContain('class="katex-display"');
    expect(katexOptions(false).displayMode).toBe(false);
  });

  it.each([
    [
      "a throw",
      () => {
        throw new Error("boom");
      },
    ],
    ["an error span", () => '<span class="katex-error" title="x">x</span>'],
    ["empty output", () => ""],
  ])("falls back after %s", (_name, impl) => {
    vi.spyOn(katex, "renderToString").mockImplementation(impl as () => string);
    expect(renderFormulaHtml("a^2", false)).toBe('<span class="formula-math">a<sup>2</sup></span>');
  });

  it("escapes the raw text when the fallback itself fails", () => {
    vi.spyOn(katex, "renderToString").mockImplementation(() => {
      throw new Error("x");
    });
    vi.spyOn(fallbackModule, "fallbackFormulaHtml").mockImplementation(() => {
      throw new Error("y");
    });
    expect(renderFormulaHtml(" a<b & c ", false)).toBe(
      '<span class="formula-math formula-math--fallback"> a&lt;b &amp; c </span>',
    );
  });

  it("keeps KaTeX output for unknown commands drawn in the error colour", () => {
    const html = renderFormulaHtml("\\unknowncommand x", false);
    expect(html).toContain('class="katex"');
  });

  it("sends a formula over 2,000 characters straight to the fallback", () => {
    const spy = vi.spyOn(katex, "renderToString");
    const html = renderFormulaHtml("x^2+".repeat(600), true);
    expect(spy).not.toHaveBeenCalled();
    expect(html.startsWith('<span class="formula-math">')).toBe(true);
  });
});

describe("the fallback's markup", () => {
  const asComponent = (formula: string) => renderToStaticMarkup(createElement(FormulaFallback, { formula }));

  it.each([
    "a^2 + b_i",
    "sum_{i=1}^n i",
    "\\Sigma_k^{m} x",
    "binom(n, k) & \\binom{a<b}{c>d}",
    "\\frac{ x^{2} }{ 'y' + \"z\" }",
    "\\frac{1}",
    "",
    "<script>alert(1)</script>",
    "x_",
    "((((a^b)^c)^d)^e)",
  ])("writes %j exactly as the component renders it", (formula) => {
    expect(fallbackFormulaHtml(formula)).toBe(asComponent(formula));
  });

  it("writes any formula exactly as the component renders it", () => {
    const piece = fc.constantFrom("^", "_", "{", "}", "(", ")", ",", "sum", "\\frac", "\\binom", "binom(", "Σ");
    const text = fc.string({ unit: fc.oneof(piece, fc.constantFrom("a", "1", " ", "*", "<", "&", "'", '"', ">")) });
    fc.assert(
      fc.property(text, (formula) => fallbackFormulaHtml(formula) === asComponent(formula)),
      {
        numRuns: 500,
      },
    );
  });
});

describe("hostile formulas", () => {
  const hostile = [
    "\\href{javascript:alert(1)}{x}",
    "\\url{javascript:alert(1)}",
    "\\includegraphics{https://evil.example/x.png}",
    "\\htmlClass{x}{y} \\htmlStyle{color:red}{y} \\htmlData{foo=bar}{y} \\htmlId{i}{y}",
    "\\def\\a{\\a\\a}\\a",
    "\\def\\x{aaaaaaaaaa}\\def\\y{" + "\\x".repeat(10) + "}\\def\\z{" + "\\y".repeat(10) + "}" + "\\z".repeat(10),
    "\\rule{1e6em}{1em}",
    "\\kern{1e6em}x",
    "{".repeat(10000) + "}".repeat(10000),
    "a^{".repeat(3000),
    "<img src=x onerror=alert(1)>",
    "\\text{<script>alert(1)</script>}",
  ];

  it.each(hostile.map((t) => [t.slice(0, 40), t]))("%j stays inert", (_label, tex) => {
    for (const display of [false, true]) {
      const html = renderFormulaHtml(tex, display);
      const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
      expect(doc.querySelector("a, img, script, iframe, object, embed")).toBeNull();
      for (const el of doc.body.querySelectorAll("*")) {
        for (const attr of el.attributes) {
          expect(attr.name).not.toMatch(/^(on|href$|src$|xlink:href$)/);
        }
      }
    }
  });

  it("stops a macro bomb at the expansion limit and draws the text instead", () => {
    const spy = vi.spyOn(katex, "renderToString");
    const html = renderFormulaHtml(
      "\\def\\x{aaaaaaaaaa}\\def\\y{" + "\\x".repeat(10) + "}\\def\\z{" + "\\y".repeat(10) + "}" + "\\z".repeat(10),
      false,
    );
    expect(spy).toHaveBeenCalledTimes(1);
    expect(html.startsWith('<span class="formula-math">')).toBe(true);
  });

  it("sizes \\rule within the bound", () => {
    const html = renderFormulaHtml("\\rule{1e6em}{1em}", false);
    expect(html).not.toMatch(/1000000em/);
  });

  it("never throws, for any text", () => {
    fc.assert(
      fc.property(fc.string({ unit: "grapheme-ascii", maxLength: 200 }), fc.boolean(), (tex, display) => {
        expect(typeof renderFormulaHtml(tex, display)).toBe("string");
      }),
      { numRuns: 300 },
    );
    fc.assert(
      fc.property(
        fc.array(
          fc.constantFrom("^", "_", "{", "}", "(", ")", "\\frac", "\\binom{", "binom(", "sum", "Σ", "x", " ", "*", ","),
          {
            maxLength: 60,
          },
        ),
        (parts) => {
          expect(typeof renderFormulaHtml(parts.join(""), false)).toBe("string");
        },
      ),
      { numRuns: 300 },
    );
  });
});

describe("fallback nesting", () => {
  const depth = (nodes: FormulaNode[]): number =>
    Math.max(
      0,
      ...nodes.map((n) => {
        if (typeof n === "string" || n.kind === "binom") return 0;
        if (n.kind === "sum") return 1 + Math.max(depth(n.lower ?? []), depth(n.upper ?? []));
        if (n.kind === "frac") return 1 + Math.max(depth(n.num), depth(n.den));
        return 1 + depth(n.children);
      }),
    );
  it.each([
    ["superscripts", "^(".repeat(60000)],
    ["braces", "x" + "^{".repeat(30000) + "}".repeat(30000)],
    ["fractions", "\\frac{".repeat(5000) + "1}{2}".repeat(5000)],
    ["sums", "sum_{".repeat(20000)],
  ])("stops descending into %s at the limit and keeps their text", (_name, tex) => {
    const nodes = fallbackFormulaNodes(tex);
    expect(depth(nodes)).toBeLessThanOrEqual(FALLBACK_NESTING_LIMIT + 1);
    expect(JSON.stringify(nodes).length).toBeGreaterThan(tex.length / 2);
  });

  it("parses a group that closes beyond its enclosing group as ending with it", () => {
    expect(fallbackFormulaNodes("x^{a^(b}c)")).toEqual([
      "x",
      { kind: "sup", children: ["a", { kind: "sup", children: ["b"] }] },
      "c)",
    ]);
  });
});
