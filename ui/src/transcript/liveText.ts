// The rendering of a text that grows at its end (an item while the tutor is still speaking). The text is cut into
// parts whose HTML can no longer change, whatever follows: each is rendered once and kept; only the rest after the
// last cut (the sentence, formula or block still being written) is rendered again as more text arrives.
import { applyRetractionMarkers, isPlainBreakAt, type RenderPass } from "./renderText";

/** The rest after the last cut is cut anyway past this length, at a word boundary when there is one. */
export const OPEN_TEXT_LIMIT = 8192;
/** Past this length the rest is cut anywhere (outside a surrogate pair): a text with no boundary at all. */
const HARD_CUT_LIMIT = 65536;

// Characters that a sentence may not start with at a cut: a retraction marker "(+++)" or punctuation there would reach
// back into the text before it.
const NOT_AT_CUT = new Set([
  ".",
  ",",
  ";",
  ":",
  "!",
  "?",
  "…",
  "。",
  "，",
  "、",
  "！",
  "？",
  "(",
  "\u2014",
  "\u2013",
  "\u2015",
]);
const SENTENCE_ENDS = new Set([".", "!", "?", "。", "！", "？"]);
const isBlank = (ch: string) => /\s/.test(ch);
const isWordChar = (ch: string | undefined) => ch !== undefined && /[A-Za-z0-9]/.test(ch);

/**
 * The last place in `text` after which the rendering of what comes before can no longer change, or 0.
 * A cut goes before the first character of a sentence that follows a sentence end or a line feed and blanks; a
 * retraction marker in what follows then takes back at most that sentence, and the plain-text rules look no further
 * than the blanks. A rest longer than OPEN_TEXT_LIMIT with no such place is cut at the last word boundary instead,
 * so a retraction marker after it takes back only what follows it.
 */
export function lastCut(text: string): number {
  let wordBoundary = 0;
  for (let c = text.length - 1; c > 0; ) {
    if (isBlank(text[c]) || !isBlank(text[c - 1])) {
      c--;
      continue;
    }
    let w = c - 1;
    let lineFeed = false;
    for (; w >= 0 && isBlank(text[w]); --w) if (text[w] === "\n") lineFeed = true;
    if (!NOT_AT_CUT.has(text[c])) {
      if (lineFeed || (w >= 0 && SENTENCE_ENDS.has(text[w]))) return c;
      if (wordBoundary === 0) wordBoundary = c;
    }
    c = w;
  }
  if (text.length <= OPEN_TEXT_LIMIT) return 0;
  if (wordBoundary > 0) return wordBoundary;
  for (let c = text.length - 1; c > 0; --c) {
    if (isWordChar(text[c - 1]) && isWordChar(text[c])) return c;
  }
  if (text.length <= HARD_CUT_LIMIT) return 0;
  let c = text.length - 1;
  if (/[\udc00-\udfff]/.test(text[c])) --c;
  return c;
}

export interface LiveUpdate {
  /** HTML that no later text changes, to follow what was final before. */
  final: string;
  /** HTML of the rest, which replaces the rest shown before. */
  open: string;
}

export class LiveText {
  private text = "";
  /** Where the text whose HTML is final ends. */
  private done = 0;
  /** The final part's plain text ended in a sentence break, which swallows the blanks that follow it. */
  private afterBreak = false;

  constructor(private readonly render: (text: string, pass: RenderPass) => string) {}

  get value(): string {
    return this.text;
  }

  append(piece: string): LiveUpdate {
    this.text += piece;
    let final = "";
    const rest = this.text.slice(this.done);
    const cut = lastCut(rest);
    if (cut > 0) {
      const head = rest.slice(0, cut);
      const pass: RenderPass = { afterBreak: this.afterBreak };
      const html = this.render(head, pass);
      if (pass.open === false) {
        final = html;
        this.done += cut;
        this.afterBreak = endsInBreak(applyRetractionMarkers(head), this.afterBreak);
      }
    }
    const open = this.render(this.text.slice(this.done), { afterBreak: this.afterBreak });
    return { final, open };
  }
}

// Whether plain text that ends like `text` (after a part that ended in a break when `before`) swallows the blanks that
// follow: its last character that is not a blank is a sentence break. That holds with no blanks after it too: a
// retraction marker may have taken them, and the part was rendered with its break.
function endsInBreak(text: string, before: boolean): boolean {
  let k = text.length - 1;
  while (k >= 0 && /[\s\u2014\u2013\u2015]/.test(text[k])) --k;
  if (k < 0) return before;
  return isPlainBreakAt(text, k);
}
