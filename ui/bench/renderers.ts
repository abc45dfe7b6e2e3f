// The renderer benchmark in Node with jsdom (the pure parts; bench/ui/renderers.sh also runs it inside the page).
import createDOMPurify from "dompurify";
import { JSDOM } from "jsdom";

const dom = new JSDOM("<!doctype html><html><body></body></html>");
const g = globalThis as Record<string, unknown>;
for (const key of ["window", "document", "DOMParser", "XMLSerializer", "Node", "Element", "SVGElement"]) {
  g[key] = key === "window" ? dom.window : (dom.window as unknown as Record<string, unknown>)[key];
}

const { benchRenderers } = await import("../src/render/runner/benchInputs");
const { loadTypesetter } = await import("../src/render/formula/renderFormula");
await loadTypesetter();
const purify = createDOMPurify(dom.window as unknown as Window & typeof globalThis);
for (const line of benchRenderers(dom.window.document, purify, "_node")) console.log(line);
