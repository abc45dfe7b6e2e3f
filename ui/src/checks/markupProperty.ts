// What rendered transcript markup may hold, whatever the text: only div, span, br, sup, sub and canvas elements
// outside the typeset formulas; no handler, link or source attribute anywhere; inline style only from the typesetter
// or on a figure placeholder; a placeholder's drawing itself clean.

const PLAIN_ELEMENTS = new Set(["DIV", "SPAN", "BR", "SUP", "SUB", "CANVAS"]);
const LINK_ATTRIBUTES = new Set(["href", "xlink:href", "src", "srcset", "srcdoc", "action", "formaction", "poster"]);

/** The faults found in one piece of markup (empty when it is clean). */
export function markupFaults(html: string): string[] {
  const faults: string[] = [];
  const doc = new DOMParser().parseFromString(`<!DOCTYPE html><body>${html}</body>`, "text/html");
  for (const el of doc.body.querySelectorAll("*")) {
    const inFormula = el.closest(".katex") !== null;
    const placeholder = el.tagName === "CANVAS" && el.classList.contains("figure-canvas");
    if (!inFormula && !PLAIN_ELEMENTS.has(el.tagName)) faults.push(`element ${el.tagName}`);
    for (const attr of el.attributes) {
      const name = attr.name.toLowerCase();
      if (name.startsWith("on")) faults.push(`handler ${name} on ${el.tagName}`);
      if (LINK_ATTRIBUTES.has(name)) faults.push(`${name} on ${el.tagName}`);
      if (name === "style" && !inFormula && !placeholder) faults.push(`style on ${el.tagName}`);
    }
    if (placeholder && el.hasAttribute("data-svg")) {
      const svg = decodeURIComponent(el.getAttribute("data-svg")!);
      const drawing = new DOMParser().parseFromString(svg, "image/svg+xml");
      for (const node of drawing.querySelectorAll("*")) {
        const tag = node.localName.toLowerCase();
        if (["script", "foreignobject", "image", "a", "iframe", "style"].includes(tag))
          faults.push(`drawing holds ${tag}`);
        for (const attr of node.attributes) {
          const name = attr.name.toLowerCase();
          if (name.startsWith("on")) faults.push(`drawing handler ${name}`);
          if ((name === "href" || name === "xlink:href") && !attr.value.trim().startsWith("#")) {
            faults.push(`drawing link ${attr.value}`);
          }
        }
      }
    }
  }
  return faults;
}
