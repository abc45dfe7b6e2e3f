// The renderer benchmark inside the page: the engine's own DOM, KaTeX and DOMPurify in the same run.
import DOMPurify from "dompurify";
import { loadTypesetter } from "../formula/renderFormula";
import { benchRenderers } from "./benchInputs";

// Formulas are measured typeset, as the page shows them once the typesetter has loaded.
(window as Window & { __rendererBench?: () => Promise<string[]> }).__rendererBench = async () => {
  await loadTypesetter();
  return benchRenderers(document, DOMPurify, "");
};
