// Turns SVG markup written by the tutor into a self-contained drawing that can neither run script nor load
// anything: allow-listed elements and attributes only, references inside the document only.

export const SVG_NS = "http://www.w3.org/2000/svg";
export const SVG_TEXT_LIMIT = 20000;

export const SVG_ELEMENTS: ReadonlySet<string> = new Set(
  [
    "svg",
    "g",
    "defs",
    "title",
    "desc",
    "symbol",
    "marker",
    "path",
    "circle",
    "ellipse",
    "line",
    "polyline",
    "polygon",
    "rect",
    "text",
    "tspan",
    "textPath",
    "use",
    "clipPath",
    "pattern",
    "linearGradient",
    "radialGradient",
    "stop",
  ].map((name) => name.toLowerCase()),
);

export const SVG_ATTRIBUTES: ReadonlySet<string> = new Set([
  "id",
  "class",
  "viewbox",
  "preserveaspectratio",
  "width",
  "height",
  "x",
  "y",
  "x1",
  "y1",
  "x2",
  "y2",
  "cx",
  "cy",
  "r",
  "rx",
  "ry",
  "d",
  "points",
  "transform",
  "opacity",
  "fill",
  "fill-opacity",
  "fill-rule",
  "stroke",
  "stroke-width",
  "stroke-opacity",
  "stroke-linecap",
  "stroke-linejoin",
  "stroke-dasharray",
  "stroke-dashoffset",
  "stroke-miterlimit",
  "font-family",
  "font-size",
  "font-weight",
  "font-style",
  "text-anchor",
  "dominant-baseline",
  "letter-spacing",
  "clip-path",
  "mask",
  "offset",
  "stop-color",
  "stop-opacity",
  "gradientunits",
  "gradienttransform",
  "spreadmethod",
  "marker-start",
  "marker-mid",
  "marker-end",
  "markerunits",
  "refx",
  "refy",
  "markerwidth",
  "markerheight",
  "orient",
  "patternunits",
  "patterntransform",
  "xmlns",
  "xmlns:xlink",
  "xml:space",
]);

const VIEWBOX_MARGIN = 28;
const HOLDER_STYLE = "position:fixed;left:-100000px;top:0;visibility:hidden;pointer-events:none;";

// A plain DOCTYPE line carries nothing a drawing needs; one with an internal subset can declare entities.
const PLAIN_DOCTYPE = /<!DOCTYPE[^[>]*>/gi;
const ENTITY_DECLARATION = /<!DOCTYPE|<!ENTITY/i;

function parseRoot(text: string): Element | null {
  const body = text.replace(PLAIN_DOCTYPE, "");
  if (ENTITY_DECLARATION.test(body)) return null;
  try {
    const xml = new DOMParser().parseFromString(body, "image/svg+xml");
    const root = xml.documentElement;
    // A root outside the SVG namespace never paints; the lenient parse below puts it there.
    if (
      root &&
      xml.getElementsByTagName("parsererror").length === 0 &&
      root.localName.toLowerCase() === "svg" &&
      root.namespaceURI === SVG_NS
    ) {
      return root;
    }
  } catch {
    // fall through to the lenient parse
  }
  try {
    const html = new DOMParser().parseFromString(body, "text/html");
    return html.querySelector("svg");
  } catch {
    return null;
  }
}

// A paint or reference that points outside the document, or a CSS escape that could spell one.
function leavesDocument(value: string): boolean {
  if (value.includes("\\")) return true;
  for (const m of value.matchAll(/url\s*\(/gi)) {
    const target = value.slice(m.index + m[0].length).replace(/^[\s'"]+/, "");
    if (!target.startsWith("#")) return true;
  }
  return false;
}

function keepAttribute(name: string, value: string): boolean {
  if (name.startsWith("on")) return false;
  if (name === "href" || name === "xlink:href") return value.trim().startsWith("#") && !leavesDocument(value);
  return SVG_ATTRIBUTES.has(name) && !leavesDocument(value);
}

function keepElement(el: Element): boolean {
  return el.namespaceURI === SVG_NS && SVG_ELEMENTS.has(el.localName.toLowerCase());
}

// Iterative, so a deeply nested drawing cannot exhaust the stack.
function clean(root: Element): void {
  const stack: Element[] = [root];
  while (stack.length > 0) {
    const el = stack.pop()!;
    for (const attr of Array.from(el.attributes)) {
      if (!keepAttribute(attr.name.toLowerCase(), attr.value)) el.removeAttributeNode(attr);
    }
    for (const child of Array.from(el.children)) {
      if (keepElement(child)) stack.push(child);
      else child.remove();
    }
  }
}

function numberAttr(el: Element, name: string): number {
  const m = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/.exec(el.getAttribute(name) ?? "");
  const v = m ? Number(m[0]) : 0;
  return Number.isFinite(v) ? v : 0;
}

function countNumbers(value: string | null): number {
  return (value ?? "")
    .trim()
    .split(/[\s,]+/)
    .filter((s) => s !== "").length;
}

// Shapes that cannot draw anything.
function isDegenerate(el: Element): boolean {
  const n = (name: string) => numberAttr(el, name);
  switch (el.localName.toLowerCase()) {
    case "line":
      return ["x1", "y1", "x2", "y2"].some((a) => !el.hasAttribute(a)) || (n("x1") === n("x2") && n("y1") === n("y2"));
    case "rect":
      return n("width") === 0 || n("height") === 0;
    case "circle":
      return n("r") === 0;
    case "ellipse":
      return n("rx") === 0 || n("ry") === 0;
    case "polyline":
      return countNumbers(el.getAttribute("points")) < 4;
    case "polygon":
      return countNumbers(el.getAttribute("points")) < 6;
    case "path":
      return (el.getAttribute("d") ?? "").trim() === "";
    case "text":
      return (el.textContent ?? "").trim() === "";
    default:
      return false;
  }
}

function removeDegenerate(root: Element): void {
  const stack: Element[] = [root];
  while (stack.length > 0) {
    const el = stack.pop()!;
    for (const child of Array.from(el.children)) {
      if (isDegenerate(child)) child.remove();
      else stack.push(child);
    }
  }
}

// The drawing's bounding box, measured on a hidden copy in the page; the copy never stays.
function measure(root: Element, page: Document): DOMRect | null {
  const body = page.body;
  if (!body) return null;
  const holder = page.createElement("div");
  holder.style.cssText = HOLDER_STYLE;
  try {
    const copy = page.importNode(root, true) as unknown as SVGGraphicsElement;
    holder.appendChild(copy);
    body.appendChild(holder);
    return copy.getBBox();
  } catch {
    return null;
  } finally {
    holder.remove();
  }
}

function fitViewBox(root: Element, page: Document): void {
  if (!root.hasAttribute("viewBox")) {
    const lower = Array.from(root.attributes).find((a) => a.name.toLowerCase() === "viewbox");
    if (lower) root.setAttribute("viewBox", lower.value);
  }
  if (root.hasAttribute("viewBox")) return;
  const box = measure(root, page);
  if (!box) return;
  const { x, y, width, height } = box;
  if (![x, y, width, height].every(Number.isFinite) || !(width > 0 || height > 0)) return;
  const w = Math.ceil(width + 2 * VIEWBOX_MARGIN);
  const h = Math.ceil(height + 2 * VIEWBOX_MARGIN);
  root.setAttribute("viewBox", `${Math.floor(x - VIEWBOX_MARGIN)} ${Math.floor(y - VIEWBOX_MARGIN)} ${w} ${h}`);
  root.setAttribute("width", String(w));
  root.setAttribute("height", String(h));
}

export class SvgSanitizer {
  // `page` is the document whose body hosts the hidden measuring copy.
  constructor(private readonly page: Document = document) {}

  // The cleaned drawing as XML markup, or null when nothing drawable and safe remains.
  sanitize(text: string): string | null {
    if (typeof text !== "string" || text === "" || text.length > SVG_TEXT_LIMIT) return null;
    try {
      const root = parseRoot(text);
      if (!root) return null;
      clean(root);
      removeDegenerate(root);
      fitViewBox(root, this.page);
      const markup = new XMLSerializer().serializeToString(root).trim();
      return markup === "" || markup.length > SVG_TEXT_LIMIT ? null : markup;
    } catch {
      return null;
    }
  }
}

export function sanitizeSvg(text: string, page: Document = document): string | null {
  return new SvgSanitizer(page).sanitize(text);
}
