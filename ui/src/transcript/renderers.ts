// The transcript's renderers bound together: typeset formulas, sanitised SVG and compiled figure specs.
import { renderFigureSpec, renderFormulaHtml, sanitizeSvg } from "../render";
import type { FigureResult } from "./fence";
import { renderTranscriptHtml, type RenderPass, type TranscriptRenderers } from "./renderText";

export const transcriptRenderers: TranscriptRenderers = {
  renderFormulaHtml,
  sanitizeSvg: (text) => sanitizeSvg(text),
  renderFigureSpec: (spec): FigureResult => {
    const result = renderFigureSpec(spec);
    return result.ok ? { svg: result.svg } : { message: result.message };
  },
};

/** The HTML of one item's whole text. */
export function renderTranscript(text: string, pass?: RenderPass): string {
  return renderTranscriptHtml(text, transcriptRenderers, pass);
}
