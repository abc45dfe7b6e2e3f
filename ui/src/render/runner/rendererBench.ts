// The renderer benchmark inside the page: the engine's own DOM, KaTeX and DOMPurify in the same run.
import DOMPurify from "dompurify";
import { benchRenderers } from "./benchInputs";

(window as Window & { __rendererBench?: () => string[] }).__rendererBench = () =>
  benchRenderers(document, DOMPurify, "");
