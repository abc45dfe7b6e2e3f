// One formula of the transcript to HTML: typeset when possible, else drawn by the fallback renderer. The typesetter
// is loaded when the first formula needs it: a formula that comes before it has loaded shows the fallback and is
// typeset in place once it has.
import type { KatexOptions } from "katex";
import { escapeHtml, wellFormed } from "../escape";
import { fallbackFormulaHtml } from "./fallback";
import { normalizeFormula, prepareKatexInput } from "./normalize";
import "./formula.css";

// Longer formulas skip the typesetter: a one-line display formula has no other bound on its work.
export const MAX_TYPESET_LENGTH = 2000;

type Typesetter = typeof import("./typesetter");

let typesetter: Typesetter | null = null;
let loading: Promise<void> | null = null;

/** Loads the typesetter (once; again after a failed load) and typesets the formulas waiting for it. */
export function loadTypesetter(): Promise<void> {
  loading ??= import("./typesetter").then(
    (module) => {
      typesetter = module;
      typesetWaiting();
    },
    (e: unknown) => {
      loading = null;
      console.error("[FORMULA] The typesetter did not load:", e);
    },
  );
  return loading;
}

/** Typesets, once the typesetter is there, the formulas under `root` that still show the fallback while waiting
 *  for it. A waiting slot carries its own formula, so a slot that was out of the page when the typesetter arrived
 *  (a cleared transcript that Undo brings back) is typeset when its holder hands it here; the slot element stays, so
 *  whoever holds it keeps a valid node. */
export function typesetWaiting(root: ParentNode | null = typeof document === "undefined" ? null : document): void {
  if (typesetter === null || root === null) return;
  for (const slot of root.querySelectorAll<HTMLElement>(".formula-waiting")) {
    slot.classList.remove("formula-waiting");
    const tex = slot.dataset.tex;
    if (tex === undefined) continue;
    try {
      slot.innerHTML = renderFormulaHtml(decodeURIComponent(tex), slot.dataset.display === "1");
    } catch {
      // A slot whose text cannot be read back keeps its fallback.
    }
  }
}

export function katexOptions(display: boolean): KatexOptions {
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

// "later" while the typesetter is not loaded yet.
function typeset(tex: string, display: boolean): string | null | "later" {
  if (tex.length > MAX_TYPESET_LENGTH) return null;
  const input = prepareKatexInput(tex);
  if (input === null) return null;
  if (typesetter === null) return "later";
  try {
    const html = typesetter.typesetToString(input, katexOptions(display));
    return html !== "" && !html.includes("katex-error") ? html : null;
  } catch {
    return null;
  }
}

// Never throws: the last resort is the formula's own text, escaped.
export function renderFormulaHtml(tex: string, display: boolean): string {
  const html = typeset(tex, display);
  if (html === "later") {
    void loadTypesetter();
    const carried = encodeURIComponent(wellFormed(tex));
    return `<span class="formula-slot formula-waiting" data-tex="${carried}" data-display="${display ? "1" : "0"}">${fallbackHtml(tex)}</span>`;
  }
  if (html !== null) return html;
  return fallbackHtml(tex);
}

function fallbackHtml(tex: string): string {
  try {
    return fallbackFormulaHtml(normalizeFormula(tex));
  } catch {
    return `<span class="formula-math formula-math--fallback">${escapeHtml(String(tex ?? ""))}</span>`;
  }
}
