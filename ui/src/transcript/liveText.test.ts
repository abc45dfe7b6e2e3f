import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { LiveText, OPEN_TEXT_LIMIT, lastCut } from "./liveText";
import { renderTranscriptHtml } from "./renderText";
import { stubRenderers } from "./testRenderers";

const render = (text: string, pass = {}) => renderTranscriptHtml(text, stubRenderers, pass);

// Pieces of transcript text that meet at every rule boundary: sentence ends, blanks and line feeds, retraction
// markers, delimiters of formulas and fences, dashes and characters that are escaped.
const TOKENS = [
  "Hi",
  "U",
  "3",
  "1",
  "é",
  "a b",
  ".",
  ". ",
  "!",
  "?",
  " ",
  "  ",
  "\n",
  "\n\n",
  "$",
  "$$",
  "\\[",
  "\\]",
  "\\(",
  "\\)",
  "```",
  "```svg\n",
  "```fig\n",
  "```js\n",
  "<svg>",
  "type: cube",
  "\n```\n",
  "(+++)",
  " (+++) ",
  "—",
  "–",
  "。",
  ",",
  "&",
  "<b>",
  "[",
  "]",
  "\t",
];

// Shows an item as the view does: every final part in order, then the open rest.
function liveHtml(pieces: string[]): { html: string; finals: number } {
  const live = new LiveText(render);
  const parts: string[] = [];
  let open = "";
  for (const piece of pieces) {
    const update = live.append(piece);
    parts.push(update.final);
    open = update.open;
  }
  return { html: parts.join("") + open, finals: parts.filter((p) => p !== "").length };
}

describe("LiveText", () => {
  it("shows exactly what one rendering of the whole text shows, however the text arrives", () => {
    fc.assert(
      fc.property(
        fc.array(fc.constantFrom(...TOKENS), { maxLength: 80 }),
        fc.array(fc.integer({ min: 1, max: 12 }), { minLength: 1, maxLength: 40 }),
        (tokens, sizes) => {
          const text = tokens.join("");
          const pieces: string[] = [];
          for (let at = 0, k = 0; at < text.length; k++) {
            const size = sizes[k % sizes.length];
            pieces.push(text.slice(at, at + size));
            at += size;
          }
          expect(liveHtml(pieces).html).toBe(render(text));
        },
      ),
      { numRuns: 3000 },
    );
  }, 30000);

  it.each([
    ["sentences", "One. Two! Three? Four.\nFive ", 4],
    ["a sentence after a break swallows blanks and dashes", "Done. Gone (+++) \u2014 next. ", 1],
    ["a marker after a cut takes back only its sentence", "Keep this. Drop this (+++) Go on. ", 1],
    ["an unclosed display formula holds the cut back", "Look. \\[ x. y. ", 1],
    ["an open fence holds the cut back", "```js\nA. B. C. ", 0],
    ["a closed fence lets it go", "```js\nA. B.\n```\nC. D. ", 2],
    ["a marker that takes the blanks after a break keeps the break", "!Hi (+++) \nHi (+++) \u2013", 1],
    ["a marker that leaves an inline formula last keeps its spacing open", "\\(\\)(+++). Hi", 0],
    ["a marker that leaves a full stop last keeps it open", "3.Hi (+++) \n5 ", 0],
  ])("%s", (_name, text, finals) => {
    const pieces = [...text].map((ch) => ch);
    const got = liveHtml(pieces);
    expect(got.html).toBe(render(text));
    expect(got.finals).toBe(finals);
  });

  it("renders each character about once when a long text arrives in small pieces", () => {
    let rendered = 0;
    const live = new LiveText((text, pass) => {
      rendered += text.length;
      return render(text, pass);
    });
    const sentence = "The tutor explains one more idea, slowly. ";
    const text = sentence.repeat(2000);
    for (let at = 0; at < text.length; at += 37) live.append(text.slice(at, at + 37));
    // The rest after the last sentence end is rendered again with each piece: a few sentences at most.
    expect(rendered).toBeLessThan(text.length * 3);
  });

  it("cuts a rest with no sentence end at a word boundary, and one with none anywhere", () => {
    const words = "word ".repeat(OPEN_TEXT_LIMIT);
    expect(lastCut(words)).toBe(words.length - 5);
    const letters = "x".repeat(OPEN_TEXT_LIMIT + 10);
    expect(lastCut(letters)).toBe(letters.length - 1);
    expect(lastCut("`".repeat(OPEN_TEXT_LIMIT * 10))).toBeGreaterThan(0);
    expect(lastCut("x".repeat(100))).toBe(0);
  });
});
