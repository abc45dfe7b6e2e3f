// Hostile SVG texts, one row per attack, and the check that a sanitised result is clean. Shared by the unit tests
// and the in-engine checks.
import { SVG_ATTRIBUTES, SVG_ELEMENTS, SVG_NS } from "./sanitizer";

export const S = `xmlns="${SVG_NS}"`;
export const XLINK = `xmlns:xlink="http://www.w3.org/1999/xlink"`;

// Every element listed, every attribute listed, every reference inside the document: null, else the first fault.
export function cleanlinessFault(markup: string): string | null {
  const doc = new DOMParser().parseFromString(markup, "image/svg+xml");
  if (doc.getElementsByTagName("parsererror").length > 0) return "output does not parse";
  const all = [doc.documentElement, ...Array.from(doc.documentElement.querySelectorAll("*"))];
  for (const el of all) {
    if (el.namespaceURI !== SVG_NS || !SVG_ELEMENTS.has(el.localName.toLowerCase())) return `element ${el.tagName}`;
    for (const attr of Array.from(el.attributes)) {
      const name = attr.name.toLowerCase();
      if (name === "href" || name === "xlink:href") {
        if (!attr.value.trim().startsWith("#")) return `reference ${attr.value}`;
      } else if (!name.startsWith("xmlns") && !SVG_ATTRIBUTES.has(name)) {
        return `attribute ${attr.name}`;
      }
      if (/url\s*\(\s*['"]?\s*[^#'"\s]/i.test(attr.value) || /javascript:|data:/i.test(attr.value)) {
        return `value ${attr.name}="${attr.value}"`;
      }
    }
  }
  const outsideText = markup.replace(/<!\[CDATA\[[\s\S]*?\]\]>|<!--[\s\S]*?-->/g, "");
  const active = /<script|<foreignObject|<iframe|<image|<style|<animate|<set\b|<a[\s>]/i.exec(outsideText);
  return active ? `markup ${active[0]}` : null;
}

export const box = `<rect x="1" y="1" width="10" height="10"/>`;

// One row per attack: the result is either nothing or clean markup.
export const CORPUS: Array<[string, string]> = [
  ["script element", `<svg ${S}><script>window.__pwned=1</script>${box}</svg>`],
  [
    "event attributes",
    `<svg ${S} onload="window.__pwned=1"><rect ONCLICK="x()" onbegin="x()" width="5" height="5"/></svg>`,
  ],
  [
    "javascript href",
    `<svg ${S} ${XLINK}><use href="javascript:alert(1)"/><use xlink:href=" javascript:x"/>${box}</svg>`,
  ],
  [
    "data href",
    `<svg ${S} ${XLINK}><use href="data:image/svg+xml,&lt;svg/&gt;"/><use xlink:href="data:x"/>${box}</svg>`,
  ],
  [
    "foreignObject iframe",
    `<svg ${S}><foreignObject><iframe xmlns="http://www.w3.org/1999/xhtml" src="https://x"/></foreignObject>${box}</svg>`,
  ],
  ["external use", `<svg ${S}><use href="https://evil.example/a.svg#x"/>${box}</svg>`],
  ["image", `<svg ${S}><image href="https://evil.example/p.png" width="5" height="5"/>${box}</svg>`],
  ["anchor", `<svg ${S}><a href="javascript:x">${box}</a></svg>`],
  ["animate href", `<svg ${S}><a><animate attributeName="href" values="javascript:alert(1)"/>${box}</a></svg>`],
  ["set", `<svg ${S}><set attributeName="onclick" to="alert(1)"/>${box}</svg>`],
  ["style import", `<svg ${S}><style>@import url(https://evil.example/x.css);</style>${box}</svg>`],
  ["style attribute", `<svg ${S}><rect style="fill:url(https://evil.example/p)" width="5" height="5"/></svg>`],
  [
    "external paint",
    `<svg ${S}><rect fill="url(https://evil.example/p#g)" stroke="URL( 'http://x' )" width="5" height="5"/></svg>`,
  ],
  ["escaped paint", `<svg ${S}><rect fill="\\75 rl(https://evil.example/p)" width="5" height="5"/></svg>`],
  ["CDATA", `<svg ${S}><text x="1" y="1"><![CDATA[<script>window.__pwned=1</script>]]></text>${box}</svg>`],
  ["comment", `<svg ${S}><!-- <script>window.__pwned=1</script> -->${box}</svg>`],
  [
    "entity bomb",
    `<!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><svg ${S}><text>&b;</text></svg>`,
  ],
  [
    "svg prefix",
    `<svg:svg xmlns:svg="${SVG_NS}"><svg:script>window.__pwned=1</svg:script><svg:rect width="5" height="5"/></svg:svg>`,
  ],
  [
    "xhtml script in svg",
    `<svg ${S}><script xmlns="http://www.w3.org/1999/xhtml">window.__pwned=1</script>${box}</svg>`,
  ],
  [
    "xhtml element named like svg",
    `<svg ${S}><rect xmlns="http://www.w3.org/1999/xhtml" onclick="x" width="5" height="5"/>${box}</svg>`,
  ],
  [
    "html road",
    `<div><svg><script>window.__pwned=1</script><rect width="5" height="5" onclick="x"><img src=x onerror="window.__pwned=1">`,
  ],
  ["html road title", `<svg><title><img src=x onerror="window.__pwned=1"></title>${box}`],
  ["no namespace root", `<svg onload="x"><rect width="5" height="5"/></svg>`],
  ["20,001 characters", `<svg ${S} onload="window.__pwned=1">${box}</svg>`.padEnd(20001, " ")],
  ["50,000 nested groups", `<svg ${S}>${"<g>".repeat(50000)}<script>window.__pwned=1</script>`],
];
