// Renderer benchmark in Node with jsdom: formulas against plain KaTeX on the same prepared inputs, the SVG
// sanitiser against DOMPurify's SVG profile on the same drawings, and figure compilation per kind.
// Run: bash bench/ui/renderers.sh   Prints RATIO lines (ours / peer; below 1 is faster).
import createDOMPurify from "dompurify";
import { JSDOM } from "jsdom";
import katex from "katex";

const dom = new JSDOM("<!doctype html><html><body></body></html>");
const g = globalThis as Record<string, unknown>;
for (const key of ["window", "document", "DOMParser", "XMLSerializer", "Node", "Element", "SVGElement"]) {
  g[key] = key === "window" ? dom.window : (dom.window as unknown as Record<string, unknown>)[key];
}

const { renderFormulaHtml, katexOptions } = await import("../src/render/formula/renderFormula");
const { prepareKatexInput } = await import("../src/render/formula/normalize");
const { SvgSanitizer } = await import("../src/render/svg/sanitizer");
const { renderFigureSpec } = await import("../src/render/figure/renderer");

// A small deterministic generator so every run measures the same inputs.
let seed = 12345;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = <T>(items: readonly T[]): T => items[Math.floor(rand() * items.length)];

function tutorFormula(): string {
  const v = pick(["x", "y", "n", "k", "a", "b", "t"]);
  const n = 1 + Math.floor(rand() * 12);
  return pick([
    `\\frac{${v}^2 + ${n}}{${v} - ${n}}`,
    `${v}^{${n}} \\cdot ${v}^{${n + 1}} = ${v}^{${2 * n + 1}}`,
    `\\sqrt{${n}${v}^2 + ${n * 2}}`,
    `\\sum_{i=1}^{${n}} i^2 = \\frac{${n}(${n}+1)(2 \\cdot ${n}+1)}{6}`,
    `${v}*${n} + ${n}**2`,
    `Math.pow(${v}, ${n})`,
    `\\binom{${n + 3}}{${n}}`,
    `\\int_0^{${n}} ${v}^2 \\, d${v}`,
    `FV = P(1 + r/n)^(n*t)`,
    `${v} ≥ ${n} and ${v} ≤ ${n * 3}`,
    `the answer is ${n} apples because each of the ${n} baskets holds one apple and we count them all together here now ok`,
  ]);
}

function drawing(i: number): string {
  const shapes: string[] = [];
  for (let k = 0; k < 5 + (i % 20); k++) {
    shapes.push(
      pick([
        `<rect x="${k * 7}" y="${k * 3}" width="${10 + k}" height="${8 + k}" fill="#${(k * 4099) % 0xffffff}" onclick="x()"/>`,
        `<circle cx="${k * 9}" cy="40" r="${3 + k}" stroke="black" style="fill:red"/>`,
        `<line x1="0" y1="${k}" x2="${k * 10}" y2="90" stroke="blue" stroke-width="2"/>`,
        `<path d="M0 0 L${k * 5} ${k * 6} Q 10 20 30 40" fill="none" stroke="green"/>`,
        `<text x="${k}" y="${k * 11}" font-size="12">Label ${k}</text>`,
        `<polygon points="0,0 ${k * 4},10 20,${k * 3}" fill="url(#g)"/>`,
        `<script>alert(1)</script>`,
        `<g transform="translate(${k},0)"><ellipse cx="5" cy="5" rx="4" ry="2"/></g>`,
      ]),
    );
  }
  const defs = `<defs><linearGradient id="g"><stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient></defs>`;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 120">${defs}${shapes.join("")}</svg>`;
}

function time(run: () => void, rounds: number): number {
  run(); // warm up
  const started = performance.now();
  for (let r = 0; r < rounds; r++) run();
  return (performance.now() - started) / rounds;
}

const formulas = Array.from({ length: 2000 }, tutorFormula);
const prepared = formulas.map((f) => prepareKatexInput(f)).filter((k): k is string => k !== null);
const ours = time(() => formulas.forEach((f) => renderFormulaHtml(f, false)), 3);
const peer = time(() => prepared.forEach((k) => { try { katex.renderToString(k, katexOptions(false)); } catch { /* counted */ } }), 3);
console.log(`formulas: renderFormulaHtml ${ours.toFixed(1)} ms, katex.renderToString ${peer.toFixed(1)} ms for ${formulas.length}`);
console.log(`RATIO formula_render_vs_katex ${(ours / peer).toFixed(3)}`);

const drawings = Array.from({ length: 500 }, (_, i) => drawing(i));
const sanitizer = new SvgSanitizer(dom.window.document);
const purify = createDOMPurify(dom.window as unknown as Window & typeof globalThis);
const oursSvg = time(() => drawings.forEach((d) => sanitizer.sanitize(d)), 3);
const peerSvg = time(() => drawings.forEach((d) => purify.sanitize(d, { USE_PROFILES: { svg: true } })), 3);
console.log(`svg: SvgSanitizer ${oursSvg.toFixed(1)} ms, DOMPurify ${peerSvg.toFixed(1)} ms for ${drawings.length}`);
console.log(`RATIO svg_sanitise_vs_dompurify ${(oursSvg / peerSvg).toFixed(3)}`);

const kinds: Record<string, string> = {
  cube: "type: cube\nplane: AE@0.3 BF@0.7 CG@0.7 DH@0.3",
  prism: "type: prism\nplane: AB@0.5 BC@0.5 BF@0.5",
  pyramid: "type: pyramid\nplane: SA@0.5 SB@0.5 SC@0.5",
  triangle: "type: triangle\nsides: 5 6 7\nmarks: median altitude angle-bisector",
  circle: "type: circle\ninscribed: 6\ncircumscribed: 6\nlabel: r",
  function: "type: function\nfn: sin(x) * x^2 / (1 + abs(x))\nxmin: -10\nxmax: 10",
  diagram: "type: diagram\npoints: A(0,0) B(100,0) C(50,80) D(150,80)\nedges: AB BC CA\narrows: C->D\ndashed: BD",
};
for (const [kind, spec] of Object.entries(kinds)) {
  console.log(`figure ${kind}: ${time(() => renderFigureSpec(spec), 200).toFixed(3)} ms`);
}
