// Rewrites calculator notation and TeX sizing into the form both formula roads expect.

const SIZING: ReadonlyArray<readonly [string, string]> = [
  ["\\left(", "("],
  ["\\right)", ")"],
  ["\\left[", "["],
  ["\\right]", "]"],
  ["\\left{", "{"],
  ["\\right}", "}"],
  ["\\left|", "|"],
  ["\\right|", "|"],
  ["\\right.", ""],
  ["\\left.", ""],
  ["\\;", " "],
  ["\\,", " "],
  ["\\!", ""],
];

// Formulas the tutor writes often in a flat form, keyed by their compact lower-case spelling.
const KNOWN_FORMULAS: ReadonlyArray<readonly [string[], string]> = [
  [["FV=P(1+r/n)^(n*t)", "FV=P(1+r/n)^nt"], "FV = P(1 + \\frac{r}{n})^{nt}"],
  [["BMI=w/(h/100)^2"], "BMI = \\frac{w}{(\\frac{h}{100})^2}"],
  [["H=24+4*(c-2);c=2+(H-24)/4"], "H = 24 + 4(c - 2); c = 2 + \\frac{H - 24}{4}"],
  [["Adultweight=(Puppyweight/Puppyageinweeks)*52"], "Adult weight = \\frac{Puppy weight}{Puppy age in weeks} × 52"],
  [["p=Z,n=A-Z,e=Z-z"], "p = Z, n = A - Z, e = Z - z"],
];

const KNOWN_BY_COMPACT = new Map<string, string>(
  KNOWN_FORMULAS.flatMap(([forms, result]) => forms.map((f) => [f.toLowerCase(), result] as [string, string])),
);

export function normalizeFormula(text: string | null | undefined): string {
  let s = (text ?? "").trim();
  if (s === "") return "";
  if (s.includes("\\")) {
    for (const [from, to] of SIZING) s = s.split(from).join(to);
  }
  const compact = s.replace(/\s+/g, "").replace(/×/g, "*").toLowerCase();
  s = KNOWN_BY_COMPACT.get(compact) ?? s;
  if (s.includes("Math.pow(")) s = s.replace(/Math\.pow\(([^,]+),\s*([^)]+)\)/g, "($1)^($2)");
  if (s.includes("*")) s = s.replace(/\*\*/g, "^").replace(/\*/g, "×");
  return s.replace(/\s+/g, " ").trim();
}

// More words than this, with no TeX or equation signs, is prose rather than a formula.
const PROSE_WORDS = 22;

const KATEX_SYMBOLS: Readonly<Record<string, string>> = {
  "×": "\\cdot ",
  "\u2212": "-",
  "≥": "\\geq ",
  "≤": "\\leq ",
  "≠": "\\neq ",
};

// Words of a normalised text, whose white space is already single blanks.
function wordCount(text: string): number {
  if (text === "") return 0;
  let words = 1;
  for (let i = text.indexOf(" "); i >= 0; i = text.indexOf(" ", i + 1)) words++;
  return words;
}

// The text for the typesetter, or null when the formula goes straight to the fallback renderer.
export function prepareKatexInput(text: string | null | undefined): string | null {
  const trimmed = (text ?? "").trim();
  if (trimmed === "") return null;
  const normalized = normalizeFormula(trimmed);
  if (!/[\\^_=]/.test(normalized) && wordCount(normalized) > PROSE_WORDS) return null;
  const n = normalized.replace(/[×\u2212≥≤≠]/g, (symbol) => KATEX_SYMBOLS[symbol]).trim();
  return n === "" ? null : n;
}
