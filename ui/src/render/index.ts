// The transcript's renderers: formulas, model-written SVG and compiled figure specs.
export { escapeHtml, wellFormed } from "./escape";
export {
  renderFormulaHtml,
  katexOptions,
  loadTypesetter,
  typesetWaiting,
  MAX_TYPESET_LENGTH,
} from "./formula/renderFormula";
export { prefetchTypesetterAfterPaint } from "./formula/prefetchTypesetter";
export { normalizeFormula, prepareKatexInput } from "./formula/normalize";
export { FormulaFallback, fallbackFormulaNodes, type FormulaNode } from "./formula/fallback";
export { matchBracket, splitTopLevelCommas, isAsciiAlnum } from "./formula/brackets";
export { SvgSanitizer, sanitizeSvg, SVG_TEXT_LIMIT } from "./svg/sanitizer";
export {
  FigureSpecRenderer,
  renderFigureSpec,
  FIGURE_MESSAGES,
  FIGURE_SPEC_LIMIT,
  type FigureResult,
} from "./figure/renderer";
export { parseFigureText, figureJsonToSpec, type FigureSpec } from "./figure/spec";
export { compileExpression } from "./figure/expression";
export { SvgBuilder, formatNumber } from "./figure/svgBuilder";
export { drawBox, drawPyramid } from "./figure/solids";
export { computeSection, verticalEdge } from "./figure/section";
export { drawTriangle } from "./figure/triangle";
export { drawCircle } from "./figure/circle";
export { drawFunctionPlot } from "./figure/functionPlot";
export { drawDiagram } from "./figure/diagram";
