// The built page shell with the first screen written into it (the build's first-screen step).
/** The first screen's markup and the attributes its render put on the document's root element. */
export interface FirstScreen {
  markup: string;
  rootAttributes: Record<string, string>;
  /** The first screen of every app mode but the default one, which the host puts in the root for such a mode. */
  otherModesMarkup: string;
}

/** What the host looks for: the other modes' first screen, right after the root element. */
const OTHER_MODES_TEMPLATE = '<template data-first-screen="other-modes">';

const EMPTY_ROOT = '<div id="root"></div>';
const HTML_TAG = /<html( [^>]*)?>/;

const escapeAttribute = (v: string) =>
  v.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

/**
 * The shell `html` with the first screen in its empty root, the other modes' after it, and the root element's
 * attributes on its html tag.
 */
export function withFirstScreen(html: string, first: FirstScreen): string {
  if (!html.includes(EMPTY_ROOT)) throw new Error("the page shell has no empty root element");
  if (!HTML_TAG.test(html)) throw new Error("the page shell has no html tag");
  // The host takes the other modes' screen up to the first end of a template.
  if (first.otherModesMarkup.includes("<template")) throw new Error("the first screen draws a template");
  const attributes = Object.entries(first.rootAttributes)
    .map(([name, value]) => ` ${name}="${escapeAttribute(value)}"`)
    .join("");
  return html
    .replace(HTML_TAG, (tag) => `${tag.slice(0, -1)}${attributes}>`)
    .replace(
      EMPTY_ROOT,
      `<div id="root">${first.markup}</div>${OTHER_MODES_TEMPLATE}${first.otherModesMarkup}</template>`,
    );
}
