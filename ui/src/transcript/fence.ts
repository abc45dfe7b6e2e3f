// Fenced blocks of the tutor's text: figures and SVG drawings become canvas placeholders (painted later, see
// figurePaint.ts), anything else a plain code block. Model text reaches the markup only escaped or percent-encoded.
import { escapeHtml, wellFormed } from "../render/escape";
import { TextFinder } from "./finder";

export interface FencedBlock {
  /** The rest of the opening fence line, trimmed, letter case kept. */
  lang: string;
  contentStart: number;
  contentEnd: number;
  /** Where rendering goes on after the block. */
  next: number;
}

/** A figure spec compiles to SVG markup or to a message that says why it cannot. */
export type FigureResult = { svg: string } | { message: string };

/** The drawing renderers a fenced block needs. */
export interface FigureRenderers {
  sanitizeSvg(text: string): string | null;
  renderFigureSpec(spec: string): FigureResult;
}

const FIGURE_KINDS = new Set(["svg", "xml", "figure", "fig"]);
const FENCE = "```";

export const SVG_HINT = "Cannot render this SVG diagram (invalid SVG content).";
export const FIGURE_HINT_PREFIX = "Cannot render figure: ";

/**
 * A fenced block's closing line must start within this many characters of its opening backticks; a longer block is
 * no block: its backticks and text show as plain text. This also bounds the work of a block that is still arriving.
 */
export const FENCED_BLOCK_LIMIT = 20000;

/**
 * What one rendering pass over a text remembers between fences, so that a text full of fences is scanned once: line
 * ends, and the next closing line found. `open` is set when an answer may change once more text arrives.
 */
export interface FenceScanMemo {
  lineEnds?: TextFinder;
  closing?: { from: number; at: number };
  lastNonBlank?: { lineEnd: number; at: number };
  open?: boolean;
}

function isClosingLine(text: string, start: number, end: number): boolean {
  if (!text.startsWith(FENCE, start)) return false;
  for (let k = start + 3; k < end; ++k) {
    if (!/\s/.test(text[k])) return false;
  }
  return true;
}

// The start of the first closing line at or after the line start `from`, or -1. Each line is read once per pass:
// an answer stands for every later `from` that has not passed it.
function nextClosingLine(text: string, from: number, memo: FenceScanMemo): number {
  const known = memo.closing;
  if (known && from >= known.from && (known.at === -1 || from <= known.at)) return known.at;
  let at = -1;
  for (let s = from; s < text.length; ) {
    const lf = text.indexOf("\n", s);
    const e = lf === -1 ? text.length : lf;
    if (isClosingLine(text, s, e)) {
      at = s;
      break;
    }
    s = e + 1;
  }
  memo.closing = { from, at };
  return at;
}

const isBlankChar = (ch: string) => /\s/.test(ch);

// The fence line's tag, trimmed; only read whole when it is short, so that a line of many backticks is not copied
// once per backtick.
function fenceTag(text: string, i: number, lineEnd: number, memo: FenceScanMemo, whole: boolean): string {
  if (whole) return text.slice(i + 3, lineEnd).trim();
  let first = i + 3;
  while (first < lineEnd && isBlankChar(text[first])) ++first;
  if (memo.lastNonBlank?.lineEnd !== lineEnd) {
    let last = lineEnd;
    while (last > first && isBlankChar(text[last - 1])) --last;
    memo.lastNonBlank = { lineEnd, at: last };
  }
  const last = Math.max(first, memo.lastNonBlank.at);
  return last - first <= MAX_FIGURE_TAG ? text.slice(first, last) : "";
}

const MAX_FIGURE_TAG = Math.max(...[...FIGURE_KINDS].map((k) => k.length));

export function scanFence(text: string, i: number, memo: FenceScanMemo = {}): FencedBlock | null {
  if (!text.startsWith(FENCE, i)) return null;
  memo.lineEnds ??= new TextFinder(text);
  const lineEnd = memo.lineEnds.indexOf("\n", i);
  // Past the limit with no line end yet, no block can start here whatever follows.
  if (lineEnd === -1 || lineEnd - i > FENCED_BLOCK_LIMIT) {
    if (text.length - i <= FENCED_BLOCK_LIMIT) memo.open = true;
    return null;
  }
  const contentStart = lineEnd + 1;
  const close = nextClosingLine(text, contentStart, memo);
  if (close !== -1 && close - i <= FENCED_BLOCK_LIMIT) {
    const lf = text.indexOf("\n", close);
    return {
      lang: fenceTag(text, i, lineEnd, memo, true),
      contentStart,
      contentEnd: close,
      next: lf === -1 ? text.length : lf + 1,
    };
  }
  // The closing line may still come, within the limit.
  if (close === -1 && text.length - i <= FENCED_BLOCK_LIMIT) memo.open = true;
  // A figure that is still arriving shows as far as it goes.
  const lang = fenceTag(text, i, lineEnd, memo, false);
  if (close === -1 && FIGURE_KINDS.has(lang) && contentStart < text.length && text.length - i <= FENCED_BLOCK_LIMIT) {
    return { lang, contentStart, contentEnd: text.length, next: text.length };
  }
  return null;
}

function hintHtml(hint: string): string {
  return `<div class="figure-fallback-hint">${hint}</div>`;
}

function hintOnly(hint: string): string {
  return `<div class="figure-fallback">${hintHtml(hint)}</div>`;
}

// The first svg element of the markup, whole (nested svg elements stay inside); null for none or an empty one.
function firstSvgElement(markup: string): string | null {
  const tags = /<(\/?)svg(?=[\s>/])[^>]*?(\/?)>/gi;
  let start = -1;
  let depth = 0;
  for (let m = tags.exec(markup); m; m = tags.exec(markup)) {
    const closing = m[1] === "/";
    const selfClosing = m[2] === "/";
    if (start === -1) {
      if (closing || selfClosing) return null;
      start = m.index;
      depth = 1;
      continue;
    }
    if (selfClosing) continue;
    depth += closing ? -1 : 1;
    if (depth === 0) return markup.slice(start, m.index + m[0].length);
  }
  return null;
}

const NUMBER = String.raw`-?\d+(?:\.\d+)?`;
const VIEWBOX_VALUE = new RegExp(String.raw`^\s*(${NUMBER})[\s,]+(${NUMBER})[\s,]+(${NUMBER})[\s,]+(${NUMBER})\s*$`);

function aspect(svg: string): [number, number] {
  const attr = /viewbox\s*=\s*"([^"]*)"/i.exec(svg);
  const m = attr ? VIEWBOX_VALUE.exec(attr[1]) : null;
  if (m) {
    const w = Number(m[3]);
    const h = Number(m[4]);
    if (w > 0 && h > 0) return [w, h];
  }
  return [4, 3];
}

/** The canvas placeholder carrying the drawing, with the hint (already HTML) under it when there is one. */
export function figureCanvasHtml(markup: string, hint?: string): string {
  const svg = firstSvgElement(markup);
  if (svg === null) return `<div class="figure-fallback">${hint !== undefined ? hintHtml(hint) : ""}</div>`;
  const [w, h] = aspect(svg);
  const canvas =
    `<canvas class="figure-canvas" data-svg="${encodeURIComponent(wellFormed(svg))}" ` +
    `style="aspect-ratio:${w}/${h};width:100%;max-width:560px"></canvas>`;
  return hint !== undefined ? `<div class="figure-fallback">${canvas}${hintHtml(hint)}</div>` : canvas;
}

function withoutPlaneLine(spec: string): string {
  const m = /^plane[^\S\n]*:.*(?:\n|$)/m.exec(spec);
  return m ? spec.slice(0, m.index) + spec.slice(m.index + m[0].length) : spec;
}

function figureHtml(spec: string, renderers: FigureRenderers): string {
  const first = renderers.renderFigureSpec(spec);
  if ("svg" in first) return figureCanvasHtml(first.svg);
  const hint = FIGURE_HINT_PREFIX + escapeHtml(first.message);
  // A fault in the section plane alone still shows the solid, with the hint under it.
  const second = renderers.renderFigureSpec(withoutPlaneLine(spec));
  return "svg" in second ? figureCanvasHtml(second.svg, hint) : hintOnly(hint);
}

/** The HTML of the fenced block whose backticks stand at `i`, or null when they open no block. */
export function renderFencedBlock(
  text: string,
  i: number,
  renderers: FigureRenderers,
  memo: FenceScanMemo = {},
): { html: string; next: number } | null {
  const block = scanFence(text, i, memo);
  if (!block) return null;
  let kind = block.lang.toLowerCase();
  let content = text.slice(block.contentStart, block.contentEnd);
  if (!FIGURE_KINDS.has(kind)) {
    const first = /^(svg|xml|figure|fig)\r?\n/.exec(content);
    if (first) {
      kind = first[1];
      content = content.slice(first[0].length);
    }
  }
  let html: string;
  if (kind === "svg" || kind === "xml") {
    const svg = renderers.sanitizeSvg(content);
    html = svg !== null ? figureCanvasHtml(svg) : hintOnly(SVG_HINT);
  } else if (kind === "figure" || kind === "fig") {
    html = figureHtml(content, renderers);
  } else {
    html = `<div class="code-block">${escapeHtml(content).replace(/\n/g, "<br>")}</div>`;
  }
  return { html, next: block.next };
}
