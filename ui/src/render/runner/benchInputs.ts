// Inputs and timing for the renderer benchmark, shared by its Node harness and its in-engine run.
import katex from "katex";
import type { Config } from "dompurify";
import { renderFigureSpec } from "../figure/renderer";
import { prepareKatexInput } from "../formula/normalize";
import { katexOptions, renderFormulaHtml } from "../formula/renderFormula";
import { SvgSanitizer } from "../svg/sanitizer";

// A small deterministic generator so every run measures the same inputs.
function generator(seed: number) {
  let state = seed;
  const rand = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
  return <T>(items: readonly T[]): T => items[Math.floor(rand() * items.length)];
}

export function tutorFormulas(count: number): string[] {
  const pick = generator(12345);
  return Array.from({ length: count }, (_, i) => {
    const v = pick(["x", "y", "n", "k", "a", "b", "t"]);
    const n = 1 + (i % 12);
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
  });
}

export function tutorDrawings(count: number): string[] {
  const pick = generator(777);
  return Array.from({ length: count }, (_, i) => {
    const shapes: string[] = [];
    for (let k = 0; k < 5 + (i % 20); k++) {
      shapes.push(
        pick([
          `<rect x="${k * 7}" y="${k * 3}" width="${10 + k}" height="${8 + k}" fill="#${((k * 4099) % 0xffffff).toString(16)}" onclick="x()"/>`,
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
    const viewBox = i % 2 === 0 ? ` viewBox="0 0 200 120"` : "";
    return `<svg xmlns="http://www.w3.org/2000/svg"${viewBox}>${defs}${shapes.join("")}</svg>`;
  });
}

export const FIGURE_KINDS: Record<string, string> = {
  cube: "type: cube\nplane: AE@0.3 BF@0.7 CG@0.7 DH@0.3",
  prism: "type: prism\nplane: AB@0.5 BC@0.5 BF@0.5",
  pyramid: "type: pyramid\nplane: SA@0.5 SB@0.5 SC@0.5",
  triangle: "type: triangle\nsides: 5 6 7\nmarks: median altitude angle-bisector",
  circle: "type: circle\ninscribed: 6\ncircumscribed: 6\nlabel: r",
  function: "type: function\nfn: sin(x) * x^2 / (1 + abs(x))\nxmin: -10\nxmax: 10",
  diagram: "type: diagram\npoints: A(0,0) B(100,0) C(50,80) D(150,80)\nedges: AB BC CA\narrows: C->D\ndashed: BD",
};

// Mean milliseconds per round after one warm-up round.
export function time(run: () => void, rounds: number): number {
  run();
  const started = performance.now();
  for (let r = 0; r < rounds; r++) run();
  return (performance.now() - started) / rounds;
}

// Ours and the peer in alternating rounds, the fastest round of each: a busy machine slows both alike.
function paired(ours: () => void, peer: () => void, rounds = 5): [number, number] {
  let best: [number, number] = [Infinity, Infinity];
  for (let r = 0; r < rounds; r++) {
    const a = time(ours, 1);
    const b = time(peer, 1);
    best = [Math.min(best[0], a), Math.min(best[1], b)];
  }
  return best;
}

export interface Purifier {
  sanitize(text: string, config: Config): unknown;
}

// Report lines: notes, then "RATIO name value" (ours / peer; below 1 is faster), names suffixed for the engine.
export function benchRenderers(page: Document, purify: Purifier, suffix: string): string[] {
  const lines: string[] = [];
  const formulas = tutorFormulas(2000);
  const prepared = formulas.map((f) => prepareKatexInput(f)).filter((k): k is string => k !== null);
  const [ours, peer] = paired(
    () => formulas.forEach((f) => renderFormulaHtml(f, false)),
    () => {
      for (const k of prepared) {
        try {
          katex.renderToString(k, katexOptions(false));
        } catch {
          // a throw costs the same in both runs
        }
      }
    },
  );
  lines.push(
    `formulas: renderFormulaHtml ${ours.toFixed(1)} ms, katex.renderToString ${peer.toFixed(1)} ms for ${formulas.length}`,
  );
  lines.push(`RATIO formula_render_vs_katex${suffix} ${(ours / peer).toFixed(3)}`);
  const prose = formulas.filter((f) => prepareKatexInput(f) === null);
  const fallback = time(() => prose.forEach((f) => renderFormulaHtml(f, false)), 3);
  lines.push(`formulas: of which ${prose.length} drawn by the fallback renderer in ${fallback.toFixed(1)} ms`);

  const drawings = tutorDrawings(500);
  const sanitizer = new SvgSanitizer(page);
  const [oursSvg, peerSvg] = paired(
    () => drawings.forEach((d) => sanitizer.sanitize(d)),
    () => drawings.forEach((d) => purify.sanitize(d, { USE_PROFILES: { svg: true } })),
  );
  lines.push(`svg: SvgSanitizer ${oursSvg.toFixed(1)} ms, DOMPurify ${peerSvg.toFixed(1)} ms for ${drawings.length}`);
  lines.push(`RATIO svg_sanitise_vs_dompurify${suffix} ${(oursSvg / peerSvg).toFixed(3)}`);

  for (const [kind, spec] of Object.entries(FIGURE_KINDS)) {
    lines.push(`figure ${kind}: ${time(() => renderFigureSpec(spec), 200).toFixed(3)} ms`);
  }
  return lines;
}
