// The HTML of one transcript item's text: retraction markers applied, fenced blocks, display and inline formulas,
// and plain text with a line break after every sentence end. One forward pass; plain text is always escaped.
import { escapeHtml } from "../render/escape";
import { renderFencedBlock, type FenceScanMemo, type FigureRenderers } from "./fence";
import { TextFinder } from "./finder";

export interface TranscriptRenderers extends FigureRenderers {
  renderFormulaHtml(tex: string, display: boolean): string;
}

const MARKER = "(+++)";
const SENTENCE_ENDS = new Set([".", "!", "?", "\n", "。", "！", "？"]);
const PUNCTUATION = new Set([".", ",", ";", ":", "!", "?", "…", "。", "，", "、", "！", "？"]);
const isSpace = (ch: string | undefined) => ch !== undefined && /\s/.test(ch);

function mathBoundary(text: string, p: number): number {
  if (text.startsWith("$$", p) || text.startsWith("\\]", p) || text.startsWith("\\)", p) || text.startsWith("\\}", p)) {
    return 2;
  }
  return text[p] === "$" ? 1 : 0;
}

/** Takes back the sentence in front of every "(+++)", with the marker and the spacing and punctuation after it. */
export function applyRetractionMarkers(text: string): string {
  if (!text || !text.includes(MARKER)) return text ?? "";
  const out: string[] = [];
  let i = 0;
  for (;;) {
    const m = text.indexOf(MARKER, i);
    if (m === -1) {
      out.push(text.slice(i));
      break;
    }
    let o = m - 1;
    while (o >= i && isSpace(text[o])) --o;
    let hasContent = false;
    for (let k = i; k < o && !hasContent; ++k) hasContent = !isSpace(text[k]) && !PUNCTUATION.has(text[k]);
    // The sentence's own closing punctuation is passed over.
    const from = o >= i && PUNCTUATION.has(text[o]) && hasContent ? o - 1 : m - 1;
    let start = i;
    for (let p = from; p >= i; --p) {
      const boundary = mathBoundary(text, p);
      if (boundary > 0) {
        start = p + boundary;
        break;
      }
      if (SENTENCE_ENDS.has(text[p])) {
        start = p + 1;
        break;
      }
    }
    while (start < m && isSpace(text[start])) ++start;
    out.push(text.slice(i, start));
    let j = m + MARKER.length;
    while (isSpace(text[j])) ++j;
    while (j < text.length && PUNCTUATION.has(text[j])) ++j;
    while (isSpace(text[j])) ++j;
    i = j;
  }
  return out.join("");
}

const isAsciiUpper = (ch: string | undefined) => ch !== undefined && ch >= "A" && ch <= "Z";
const isAsciiDigit = (ch: string | undefined) => ch !== undefined && ch >= "0" && ch <= "9";

/** Whether the "!", "?" or "." at `k` of plain text ends a sentence: «U.S.» and «3.14» stay whole. */
export function isPlainBreakAt(text: string, k: number): boolean {
  const ch = text[k];
  if (ch === "!" || ch === "?") return true;
  return ch === "." && !isAsciiUpper(text[k - 1]) && !(isAsciiDigit(text[k - 1]) && isAsciiDigit(text[k + 1]));
}

/** Plain text: dashes to spaces, escaped, a break after every sentence end, line feeds as breaks. */
export function renderPlainText(piece: string): string {
  const text = escapeHtml(piece.replace(/[\u2014\u2013\u2015]/g, " "));
  const out: string[] = [];
  let runStart = 0;
  for (let k = 0; k < text.length; ++k) {
    const ch = text[k];
    let breaks = false;
    if (ch === "!" || ch === "?" || ch === ".") breaks = isPlainBreakAt(text, k);
    else if (ch === "\n") {
      out.push(text.slice(runStart, k), "<br>");
      runStart = k + 1;
      continue;
    }
    if (!breaks) continue;
    out.push(text.slice(runStart, k + 1), "<br>");
    let next = k + 1;
    while (next < text.length && /\s/.test(text[next])) ++next;
    runStart = next;
    k = next - 1;
  }
  out.push(text.slice(runStart));
  return out.join("");
}

// Two spaces (one visible) between an inline formula and a word that follows it directly.
function spacer(text: string, at: number): string {
  const cp = text.codePointAt(at);
  if (cp === undefined) return "";
  return /^[\p{L}\p{N}]$/u.test(String.fromCodePoint(cp)) ? "  " : "";
}

const FENCE = "```";
const DISPLAY_LIMIT = 2000;
const INLINE_LIMIT = 500;
/** A "$" or "$$" formula longer than this is no formula: its text shows as plain text. */
export const DOLLAR_FORMULA_LIMIT = 20000;

/** Options of one rendering pass. */
export interface RenderPass {
  /**
   * Set by the pass: false when no more text appended to this one can change its HTML, true when it can. A renderer
   * that leaves it unset is taken to be open.
   */
  open?: boolean;
  /** The text continues a rendering whose plain text ended in a sentence break: its leading blanks are not shown. */
  afterBreak?: boolean;
}

/** Blanks (dashes show as blanks) that a sentence break swallows. */
const LEADING_BLANKS = /^[\s\u2014\u2013\u2015]+/;

// A renderer that fails on some text shows that text as plain text instead of breaking the item.
function guarded(html: () => string, text: string): string {
  try {
    const out = html();
    if (typeof out === "string") return out;
  } catch {
    // shown as plain text below
  }
  return renderPlainText(text);
}

export function renderTranscriptHtml(
  text: string | null | undefined,
  renderers: TranscriptRenderers,
  pass: RenderPass = {},
): string {
  pass.open = false;
  let src = applyRetractionMarkers(text ?? "");
  if (pass.afterBreak) src = src.replace(LEADING_BLANKS, "");
  if (src === "") return "";
  const find = new TextFinder(src);
  const memo: FenceScanMemo = {};
  const out: string[] = [];
  const formula = (tex: string, display: boolean, raw: string) =>
    guarded(() => renderers.renderFormulaHtml(tex, display), raw);
  const display = (tex: string, raw: string) =>
    guarded(() => `<div class="katex-formula-display-wrap">${renderers.renderFormulaHtml(tex, true)}</div>`, raw);
  const nextOrEnd = (needle: string, from: number) => {
    const at = find.indexOf(needle, from);
    return at === -1 ? src.length : at;
  };
  // Whether a delimiter opened at `at` and not closed yet could still close within `limit` once more text arrives;
  // a formula between dollars must close before the next line feed from `body`.
  const mayStillClose = (at: number, limit: number, body?: number) =>
    src.length - 1 - at <= limit && (body === undefined || find.indexOf("\n", body) === -1);
  let cursor = 0;
  while (cursor < src.length) {
    if (src.startsWith(FENCE, cursor)) {
      let block: { html: string; next: number } | null = null;
      try {
        block = renderFencedBlock(src, cursor, renderers, memo);
      } catch {
        block = null;
      }
      if (block) {
        out.push(block.html);
        cursor = block.next;
        continue;
      }
    } else if (src.startsWith("$$", cursor)) {
      const close = find.indexOf("$$", cursor + 2);
      if (close !== -1 && close < nextOrEnd("\n", cursor + 2) && close - cursor <= DOLLAR_FORMULA_LIMIT) {
        out.push(display(src.slice(cursor + 2, close), src.slice(cursor, close + 2)));
        cursor = close + 2;
        continue;
      }
      if (close === -1 && mayStillClose(cursor, DOLLAR_FORMULA_LIMIT, cursor + 2)) pass.open = true;
    } else if (src.startsWith("\\[", cursor)) {
      const close = find.indexOf("\\]", cursor + 2);
      if (close !== -1 && close - cursor < DISPLAY_LIMIT) {
        out.push(display(src.slice(cursor + 2, close), src.slice(cursor, close + 2)));
        cursor = close + 2;
        continue;
      }
      if (close === -1 && mayStillClose(cursor, DISPLAY_LIMIT)) pass.open = true;
    } else if (src.startsWith("\\(", cursor)) {
      const close = find.indexOf("\\)", cursor + 2);
      if (close !== -1 && close - cursor < INLINE_LIMIT) {
        out.push(formula(src.slice(cursor + 2, close), false, src.slice(cursor, close + 2)), spacer(src, close + 2));
        cursor = close + 2;
        continue;
      }
      if (close === -1 && mayStillClose(cursor, INLINE_LIMIT)) pass.open = true;
    } else if (src[cursor] === "$") {
      const close = find.indexOf("$", cursor + 1);
      if (close > cursor + 1 && close < nextOrEnd("\n", cursor + 1) && close - cursor <= DOLLAR_FORMULA_LIMIT) {
        out.push(formula(src.slice(cursor + 1, close), false, src.slice(cursor, close + 1)), spacer(src, close + 1));
        cursor = close + 1;
        continue;
      }
      if (close === -1 && mayStillClose(cursor, DOLLAR_FORMULA_LIMIT, cursor + 1)) pass.open = true;
    }
    // Plain text up to the next place where something else may start; the character at the cursor belongs to it.
    const end = Math.min(
      nextOrEnd("$", cursor + 1),
      nextOrEnd("\\[", cursor + 1),
      nextOrEnd("\\(", cursor + 1),
      nextOrEnd(FENCE, cursor + 1),
    );
    out.push(renderPlainText(src.slice(cursor, end)));
    cursor = end;
  }
  if (memo.open) pass.open = true;
  // What follows can still change the end: the spacing after an inline formula looks at the next character, and so
  // does a closing "." ("3." then "5" is a number, not a sentence end).
  if (endsInInlineFormula(src) || src.endsWith(".")) pass.open = true;
  return out.join("");
}

function endsInInlineFormula(src: string): boolean {
  return src.endsWith("\\)") || (src.endsWith("$") && !src.endsWith("$$"));
}
