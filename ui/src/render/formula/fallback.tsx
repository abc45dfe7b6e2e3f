// The plain-HTML formula renderer used when the typesetter cannot (or should not) draw a formula.
import { createElement, type ReactNode } from "react";
import { isAsciiAlnum, isAsciiLetter, matchBracket, splitTopLevelCommas } from "./brackets";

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

function sumWordAt(text: string, i: number): string | null {
  for (const { word, standalone } of SUM_WORDS) {
    if (!text.startsWith(word, i)) continue;
    if (standalone && (isAsciiLetter(text[i - 1]) || isAsciiLetter(text[i + word.length]))) continue;
    return word;
  }
  return null;
}

const skipSpaces = (text: string, i: number): number => {
  while (i < text.length && /\s/.test(text[i])) i++;
  return i;
};

export function fallbackFormulaNodes(text: string): FormulaNode[] {
  const out: FormulaNode[] = [];
  let run = "";
  const flush = () => {
    if (run !== "") out.push(run.replace(/\*/g, "×"));
    run = "";
  };
  // A limit after a sum: a brace group or one letter or digit. Returns the nodes (or null) and the next index;
  // a marker followed by neither is consumed without a limit.
  const sumLimit = (i: number, marker: string): [FormulaNode[] | null, number] => {
    if (text[i] !== marker) return [null, i];
    const next = text[i + 1];
    if (next === "{") {
      const g = matchBracket(text, i + 2, "{", "}");
      return [fallbackFormulaNodes(g.content), g.end + 1];
    }
    if (isAsciiAlnum(next)) return [[next], i + 2];
    return [null, i + 1];
  };

  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (ch === "^" || ch === "_") {
      flush();
      const kind = ch === "^" ? "sup" : "sub";
      const next = text[i + 1];
      if (next === "(" || next === "{") {
        const g = matchBracket(text, i + 2, next, next === "(" ? ")" : "}");
        out.push({ kind, children: fallbackFormulaNodes(g.content) });
        i = g.end + 1;
      } else if (isAsciiAlnum(next)) {
        out.push({ kind, children: [next] });
        i += 2;
      } else {
        run += ch;
        i += 1;
      }
      continue;
    }
    const sum = sumWordAt(text, i);
    if (sum !== null) {
      flush();
      const [lower, afterLower] = sumLimit(i + sum.length, "_");
      const [upper, afterUpper] = sumLimit(afterLower, "^");
      out.push({ kind: "sum", lower, upper });
      i = afterUpper;
      continue;
    }
    if (text.startsWith("binom(", i)) {
      flush();
      const g = matchBracket(text, i + 6, "(", ")");
      const pieces = splitTopLevelCommas(g.content);
      out.push({ kind: "binom", top: pieces[0].trim(), bottom: (pieces[1] ?? "").trim() });
      i = g.end + 1;
      continue;
    }
    if (text.startsWith("\\binom{", i)) {
      flush();
      const first = matchBracket(text, i + 7, "{", "}");
      const j = skipSpaces(text, first.end + 1);
      if (text[j] !== "{") {
        run += "\\binom{" + first.content + "}";
        i = j;
        continue;
      }
      const second = matchBracket(text, j + 1, "{", "}");
      out.push({ kind: "binom", top: first.content.trim(), bottom: second.content.trim() });
      i = second.end + 1;
      continue;
    }
    if (text.startsWith("\\frac", i)) {
      flush();
      const j = skipSpaces(text, i + 5);
      if (text[j] !== "{") {
        run += "\\frac";
        i = j;
        continue;
      }
      const num = matchBracket(text, j + 1, "{", "}");
      const k = skipSpaces(text, num.end + 1);
      if (text[k] !== "{") {
        run += "\\frac{" + num.content + "}";
        i = k;
        continue;
      }
      const den = matchBracket(text, k + 1, "{", "}");
      out.push({
        kind: "frac",
        num: fallbackFormulaNodes(num.content.trim()),
        den: fallbackFormulaNodes(den.content.trim()),
      });
      i = den.end + 1;
      continue;
    }
    run += ch;
    i += 1;
  }
  flush();
  return out;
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
