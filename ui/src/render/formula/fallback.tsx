// The plain-HTML formula renderer used when the typesetter cannot (or should not) draw a formula.
import { createElement, type ReactNode } from "react";
import { BracketPairs, isAsciiAlnum, isAsciiLetter, splitTopLevelCommas } from "./brackets";

export type FormulaNode =
  | string
  | { kind: "sup" | "sub"; children: FormulaNode[] }
  | { kind: "sum"; lower: FormulaNode[] | null; upper: FormulaNode[] | null }
  | { kind: "binom"; top: string; bottom: string }
  | { kind: "frac"; num: FormulaNode[]; den: FormulaNode[] };

// Spellings of a sum at the cursor, in the order they are tested. Bare words count only when no ASCII letter
// touches them, so prose such as "summary" or "assume" stays prose.
const SUM_WORDS: ReadonlyArray<{ word: string; standalone: boolean }> = [
  { word: "sum", standalone: true },
  { word: "\\sum", standalone: false },
  { word: "Sigma", standalone: true },
  { word: "\\Sigma", standalone: false },
  { word: "Σ", standalone: false },
];

/** Groups nested deeper than this show their text as it stands; the formula's length bounds the rest. */
export const FALLBACK_NESTING_LIMIT = 32;

const isSpaceChar = (ch: string | undefined) => ch !== undefined && /\s/.test(ch);

// One pass over the formula: each group is parsed within its own bounds (never copied and parsed again), and the
// brackets are matched once for the whole text, so the work stays linear in the formula's length.
export function fallbackFormulaNodes(formula: string): FormulaNode[] {
  const text = formula;
  const pairs = new BracketPairs(text);

  const parse = (from: number, to: number, depth: number): FormulaNode[] => {
    const out: FormulaNode[] = [];
    if (depth > FALLBACK_NESTING_LIMIT) {
      if (to > from) out.push(text.slice(from, to).replace(/\*/g, "×"));
      return out;
    }
    const at = (k: number) => (k >= from && k < to ? text[k] : undefined);
    const startsAt = (word: string, k: number) => k + word.length <= to && text.startsWith(word, k);
    // The group opened by the bracket at `open`: its content runs to the matching bracket or to the end.
    const group = (open: number) => {
      const end = pairs.close(open, to);
      return { from: open + 1, end };
    };
    const trimmed = (a: number, b: number): [number, number] => {
      while (a < b && isSpaceChar(text[a])) a++;
      while (b > a && isSpaceChar(text[b - 1])) b--;
      return [a, b];
    };
    const inner = (a: number, b: number) => parse(a, b, depth + 1);
    const skipSpaces = (i: number) => {
      while (i < to && isSpaceChar(text[i])) i++;
      return i;
    };
    const sumWordAt = (i: number): string | null => {
      for (const { word, standalone } of SUM_WORDS) {
        if (!startsAt(word, i)) continue;
        if (standalone && (isAsciiLetter(at(i - 1)) || isAsciiLetter(at(i + word.length)))) continue;
        return word;
      }
      return null;
    };
    let run = "";
    const flush = () => {
      if (run !== "") out.push(run.replace(/\*/g, "×"));
      run = "";
    };
    // A limit after a sum: a brace group or one letter or digit. Returns the nodes (or null) and the next index;
    // a marker followed by neither is consumed without a limit.
    const sumLimit = (i: number, marker: string): [FormulaNode[] | null, number] => {
      if (at(i) !== marker) return [null, i];
      const next = at(i + 1);
      if (next === "{") {
        const g = group(i + 1);
        return [inner(g.from, g.end), g.end + 1];
      }
      if (isAsciiAlnum(next)) return [[next!], i + 2];
      return [null, i + 1];
    };

    let i = from;
    while (i < to) {
      const ch = text[i];
      if (ch === "^" || ch === "_") {
        flush();
        const kind = ch === "^" ? "sup" : "sub";
        const next = at(i + 1);
        if (next === "(" || next === "{") {
          const g = group(i + 1);
          out.push({ kind, children: inner(g.from, g.end) });
          i = g.end + 1;
        } else if (isAsciiAlnum(next)) {
          out.push({ kind, children: [next!] });
          i += 2;
        } else {
          run += ch;
          i += 1;
        }
        continue;
      }
      const sum = sumWordAt(i);
      if (sum !== null) {
        flush();
        const [lower, afterLower] = sumLimit(i + sum.length, "_");
        const [upper, afterUpper] = sumLimit(afterLower, "^");
        out.push({ kind: "sum", lower, upper });
        i = afterUpper;
        continue;
      }
      if (startsAt("binom(", i)) {
        flush();
        const g = group(i + 5);
        const pieces = splitTopLevelCommas(text.slice(g.from, g.end));
        out.push({ kind: "binom", top: pieces[0].trim(), bottom: (pieces[1] ?? "").trim() });
        i = g.end + 1;
        continue;
      }
      if (startsAt("\\binom{", i)) {
        flush();
        const first = group(i + 6);
        const firstText = text.slice(first.from, first.end);
        const j = skipSpaces(first.end + 1);
        if (at(j) !== "{") {
          run += "\\binom{" + firstText + "}";
          i = j;
          continue;
        }
        const second = group(j);
        out.push({ kind: "binom", top: firstText.trim(), bottom: text.slice(second.from, second.end).trim() });
        i = second.end + 1;
        continue;
      }
      if (startsAt("\\frac", i)) {
        flush();
        const j = skipSpaces(i + 5);
        if (at(j) !== "{") {
          run += "\\frac";
          i = j;
          continue;
        }
        const num = group(j);
        const k = skipSpaces(num.end + 1);
        if (at(k) !== "{") {
          run += "\\frac{" + text.slice(num.from, num.end) + "}";
          i = k;
          continue;
        }
        const den = group(k);
        out.push({
          kind: "frac",
          num: inner(...trimmed(num.from, num.end)),
          den: inner(...trimmed(den.from, den.end)),
        });
        i = den.end + 1;
        continue;
      }
      run += ch;
      i += 1;
    }
    flush();
    return out;
  };
  return parse(0, text.length, 0);
}

function toElements(nodes: FormulaNode[]): ReactNode[] {
  return nodes.map(toElement);
}

function toElement(node: FormulaNode): ReactNode {
  if (typeof node === "string") return node;
  const span = (className: string, ...children: ReactNode[]) => createElement("span", { className }, ...children);
  switch (node.kind) {
    case "sup":
    case "sub":
      return createElement(node.kind, null, ...toElements(node.children));
    case "sum":
      return span(
        "math-sum",
        "Σ",
        node.lower ? createElement("sub", null, ...toElements(node.lower)) : null,
        node.upper ? createElement("sup", null, ...toElements(node.upper)) : null,
      );
    case "binom":
      return span(
        "math-binom",
        "(",
        span("math-binom-stack", span("math-binom-top", node.top), span("math-binom-bottom", node.bottom)),
        ")",
      );
    case "frac":
      return span(
        "math-frac",
        span("math-frac-num", ...toElements(node.num)),
        createElement("span", { className: "math-frac-bar", "aria-hidden": "true" }),
        span("math-frac-den", ...toElements(node.den)),
      );
  }
}

export function FormulaFallback({ formula }: { formula: string }) {
  return createElement("span", { className: "formula-math" }, ...toElements(fallbackFormulaNodes(formula)));
}

// The same markup as a text, written directly: the transcript wants HTML, and a renderer of components to text would
// put a second copy of the component library into the page's first script.
const TEXT_ESCAPES: Record<string, string> = { '"': "&quot;", "&": "&amp;", "'": "&#x27;", "<": "&lt;", ">": "&gt;" };
const escapeText = (text: string) => text.replace(/["&'<>]/g, (c) => TEXT_ESCAPES[c]);
const spanHtml = (className: string, ...inner: string[]) => `<span class="${className}">${inner.join("")}</span>`;

function nodesHtml(nodes: FormulaNode[]): string {
  return nodes.map(nodeHtml).join("");
}

function nodeHtml(node: FormulaNode): string {
  if (typeof node === "string") return escapeText(node);
  switch (node.kind) {
    case "sup":
    case "sub":
      return `<${node.kind}>${nodesHtml(node.children)}</${node.kind}>`;
    case "sum":
      return spanHtml(
        "math-sum",
        "Σ",
        node.lower ? `<sub>${nodesHtml(node.lower)}</sub>` : "",
        node.upper ? `<sup>${nodesHtml(node.upper)}</sup>` : "",
      );
    case "binom":
      return spanHtml(
        "math-binom",
        "(",
        spanHtml(
          "math-binom-stack",
          spanHtml("math-binom-top", escapeText(node.top)),
          spanHtml("math-binom-bottom", escapeText(node.bottom)),
        ),
        ")",
      );
    case "frac":
      return spanHtml(
        "math-frac",
        spanHtml("math-frac-num", nodesHtml(node.num)),
        '<span class="math-frac-bar" aria-hidden="true"></span>',
        spanHtml("math-frac-den", nodesHtml(node.den)),
      );
  }
}

/** The fallback's markup for `formula`, exactly as `FormulaFallback` renders it. */
export function fallbackFormulaHtml(formula: string): string {
  return spanHtml("formula-math", nodesHtml(fallbackFormulaNodes(formula)));
}
