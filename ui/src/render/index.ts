// The transcript's renderers: formulas, model-written SVG and compiled figure specs.
export { escapeHtml } from "./escape";
export { renderFormulaHtml, katexOptions, MAX_TYPESET_LENGTH } from "./formula/renderFormula";
export { normalizeFormula, prepareKatexInput } from "./formula/normalize";
export { FormulaFallback, fallbackFormulaNodes, type FormulaNode } from "./formula/fallback";
export { matchBracket, splitTopLevelCommas, isAsciiAlnum } from "./formula/brackets";
export { SvgSanitizer, sanitizeSvg, SVG_TEXT_LIMIT } from "./svg/sanitizer";
