// One formula of the transcript to HTML: typeset when possible, else drawn by the fallback renderer.
import katex from "katex";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { escapeHtml } from "../escape";
import { FormulaFallback } from "./fallback";
import { normalizeFormula, prepareKatexInput } from "./normalize";
import "./formula.css";

// Longer formulas skip the typesetter: a one-line display formula has no other bound on its work.
export const MAX_TYPESET_LENGTH = 2000;

export function katexOptions(display: boolean): katex.KatexOptions {
  return {
    displayMode: display,
    throwOnError: false,
    strict: "ignore",
    // Links, images, classes and styles written in a formula show as unsupported commands.
    trust: false,
    // Bounds macro expansion (definition bombs) and the size of \rule, \kern and friends.
    maxExpand: 1000,
    maxSize: 50,
  };
}

function typeset(tex: string, display: boolean): string | null {
  if (tex.length > MAX_TYPESET_LENGTH) return null;
  const input = prepareKatexInput(tex);
  if (input === null) return null;
  try {
    const html = katex.renderToString(input, katexOptions(display));
    return html !== "" && !html.includes("katex-error") ? html : null;
  } catch {
    return null;
  }
}

// Never throws: the last resort is the formula's own text, escaped.
export function renderFormulaHtml(tex: string, display: boolean): string {
  const html = typeset(tex, display);
  if (html !== null) return html;
  try {
    return renderToStaticMarkup(createElement(FormulaFallback, { formula: normalizeFormula(tex) }));
  } catch {
    return `<span class="formula-math formula-math--fallback">${escapeHtml(String(tex ?? ""))}</span>`;
  }
}
