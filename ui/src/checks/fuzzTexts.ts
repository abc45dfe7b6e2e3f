// Texts built from the pieces that matter to the transcript renderer: delimiters, fences, markers, markup and
// entities, mixed with random characters.
import { pick, seeded } from "./random";

export const FUZZ_TOKENS = [
  "$",
  "$$",
  "\\(",
  "\\)",
  "\\[",
  "\\]",
  "```",
  "```svg\n",
  "```fig\n",
  "```figure\n",
  "```js\n",
  "\n```\n",
  "\n",
  " ",
  ".",
  "3.14",
  "U.S.",
  "!",
  "?",
  "—",
  "(+++)",
  "[REVIEW: word]",
  "<script>alert(1)</script>",
  '<img src=x onerror="window.__pwned=1">',
  '</span><div onclick="window.__pwned=1">',
  "&amp;",
  "&lt;",
  "\"'",
  "\\frac{a}{b}",
  "x^2",
  "a_{n}",
  "sum_{i=1}^{n}",
  "binom(n, k)",
  "\\href{javascript:alert(1)}{x}",
  "\\includegraphics{x.png}",
  "\\htmlStyle{color:red}{x}",
  "\\url{http://x}",
  '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=1"><script>window.__pwned=1</script>' +
    '<a href="http://x"><rect width="5" height="5"/></a><circle r="3" cx="4" cy="4"/></svg>',
  "type: cube\nsize: 100\nplane: AE@0.3 BF@0.7 CG@0.7\n",
  "type: function\nfn: sin(x)\n",
  "type: triangle\n",
  '{"type":"circle","r":50}',
  "plane: XY@0.5\n",
  "Good job!",
  "OK.",
] as const;

const RANDOM_CHARS = "ab $\\{}()[]^_`<>&\"'.\n#*=é中😀";

function randomRun(next: () => number): string {
  const n = Math.floor(next() * 8);
  let s = "";
  for (let i = 0; i < n; ++i) s += pick(next, [...RANDOM_CHARS]);
  return s;
}

export function fuzzText(next: () => number): string {
  const parts = Math.floor(next() * 24);
  let text = "";
  for (let i = 0; i < parts; ++i) text += next() < 0.7 ? pick(next, FUZZ_TOKENS) : randomRun(next);
  return text;
}

export function fuzzTexts(count: number, seed: number): string[] {
  const next = seeded(seed);
  return Array.from({ length: count }, () => fuzzText(next));
}
