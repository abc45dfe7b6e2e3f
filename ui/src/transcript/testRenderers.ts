// Stand-in renderers for tests: formulas show as ⟦tex⟧ (display) or ⟨tex⟩ (inline); figure specs compile when every
// line is "type: ..." or "size: ..." and fail on a "plane:" line; SVG passes through when it has an svg element.
import type { TranscriptRenderers } from "./renderText";

export const stubRenderers: TranscriptRenderers = {
  renderFormulaHtml: (tex, display) => (display ? `⟦${tex}⟧` : `⟨${tex}⟩`),
  sanitizeSvg: (text) => (/<svg[\s>]/.test(text) ? text.trim() : null),
  renderFigureSpec: (spec) => {
    if (/plane\s*:.*bad/.test(spec)) return { message: "Edge XY is not an edge of the cube <ABCD>." };
    if (!/^type\s*:/m.test(spec)) return { message: "Add a line «type: …»." };
    return { svg: `<svg viewBox="0 0 356 258"><path d="M0 0L10 10"/></svg>` };
  },
};
