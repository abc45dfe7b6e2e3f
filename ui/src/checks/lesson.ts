// A generated lesson as the engine sends it: each sentence as small deltas, then a sentence segment and a turn
// start; every few sentences the turn ends. Some sentences carry inline or display formulas, a few a figure.
import { pick, seeded } from "./random";

export type LessonEvent =
  | { kind: "delta"; text: string }
  | { kind: "segment" }
  | { kind: "turn-start" }
  | { kind: "done" };

const WORDS = ["the", "area", "of", "a", "circle", "grows", "with", "its", "radius", "so", "we", "square", "it", "now"];
const FIGURE = "\n```figure\ntype: cube\nsize: 120\nplane: AE@0.3 BF@0.7 CG@0.7 DH@0.3\n```\n";

export function lessonSentence(next: () => number, index: number, figureEvery = 75): string {
  let s = Array.from({ length: 4 + Math.floor(next() * 8) }, () => pick(next, WORDS)).join(" ");
  s = s[0].toUpperCase() + s.slice(1);
  const r = next();
  if (r < 0.1) s += ` $A = \\pi r^${index % 5}$ here`;
  else if (r < 0.12) s += ` $$\\frac{${index}}{2} = ${index / 2}$$`;
  if (index % figureEvery === figureEvery - 1) s += FIGURE;
  return s + pick(next, [".", "!", "?"]) + " ";
}

export function lessonEvents(sentences: number, seed: number, figureEvery = 75): LessonEvent[] {
  const next = seeded(seed);
  const events: LessonEvent[] = [];
  for (let i = 0; i < sentences; ++i) {
    const text = lessonSentence(next, i, figureEvery);
    for (let at = 0; at < text.length; ) {
      const n = 3 + Math.floor(next() * 10);
      events.push({ kind: "delta", text: text.slice(at, at + n) });
      at += n;
    }
    events.push({ kind: "segment" }, { kind: "turn-start" });
    if (i % 4 === 3 || i === sentences - 1) events.push({ kind: "done" });
  }
  return events;
}
