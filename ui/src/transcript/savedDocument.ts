// The formats of a saved transcript: a standalone HTML page (no script, no style sheet of the math library) and
// plain text paragraphs.
import { escapeHtml } from "../render/escape";

const STYLE_RULES: [string, string][] = [
  [
    "body",
    'font-family: -apple-system, "Segoe UI", Roboto, Arial, sans-serif; max-width: 860px; margin: 0 auto; padding: 24px; line-height: 1.6; color: #1f2328; background: #ffffff;',
  ],
  ["h1", "border-bottom: 2px solid #e6e6e6; padding-bottom: 8px;"],
  [".history-list", "margin-top: 16px;"],
  [".history-item", "margin: 12px 0;"],
  [".history-item .sentence-text", "display: block; white-space: pre-wrap;"],
  [".katex-display", "overflow-x: auto; overflow-y: hidden;"],
  [".figure-fallback", "margin: 0.6em auto; max-width: 100%; text-align: center;"],
  [
    ".figure-canvas",
    "display: block; margin: 0 auto; border: 1px solid #e6e6e6; border-radius: 12px; background: transparent;",
  ],
  [".figure-canvas-img", "max-width: 100%; height: auto; vertical-align: middle;"],
  [
    ".figure-fallback-hint",
    "display: block; margin: 6px auto 0; padding: 6px 10px; max-width: 520px; font-size: 12px; line-height: 1.4; color: #7c5b23; background: #fff8e6; border: 1px solid #f0dc9a; border-radius: 8px;",
  ],
  [
    ".code-block",
    "margin: 0.5em 0; padding: 10px 12px; overflow-x: auto; font-family: Consolas, Menlo, monospace; font-size: 13px; line-height: 1.5; white-space: pre-wrap; word-break: break-word; background: #f6f8fa; border: 1px solid #e6e6e6; border-radius: 10px; color: #24292f;",
  ],
  // Without the math library's style sheet its visual layer would repeat every formula; MathML shows it once.
  [".katex-html", "display: none;"],
];

/** The lesson topic trimmed, or "Untitled". */
export function lessonTitle(topic: string): string {
  return topic.trim() || "Untitled";
}

export function savedItemHtml(html: string): string {
  return `<div class="history-item"><div class="text"><span class="sentence-text">${html}</span></div></div>`;
}

export function savedHtmlDocument(topic: string, items: string[]): string {
  const title = escapeHtml(lessonTitle(topic));
  return [
    "<!DOCTYPE html>",
    '<html lang="en">',
    "<head>",
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<title>${title}</title>`,
    "<style>",
    ...STYLE_RULES.map(([selector, declarations]) => `  ${selector} { ${declarations} }`),
    "</style>",
    "</head>",
    "<body>",
    `<h1>${title}</h1>`,
    '<div class="history-list">',
    ...items.map(savedItemHtml),
    "</div>",
    "</body>",
    "</html>",
  ].join("\n");
}

export function lessonParagraph(topic: string): string {
  return `[Lesson: ${lessonTitle(topic)}]`;
}

// A formula's text is its source once, not its three renderings (MathML, its annotation and the visual layer).
function plainText(node: Node, out: string[]): void {
  if (node.nodeType === Node.TEXT_NODE) {
    out.push((node as Text).data);
    return;
  }
  if (!(node instanceof Element)) return;
  if (node.tagName === "BR") {
    out.push("\n");
    return;
  }
  if (node.classList.contains("katex")) {
    const source = node.querySelector('annotation[encoding="application/x-tex"]');
    out.push(source?.textContent ?? node.textContent ?? "");
    return;
  }
  node.childNodes.forEach((child) => plainText(child, out));
}

/** An item's text as a paragraph: line breaks as line feeds, trimmed. */
export function itemParagraph(span: Element): string {
  const out: string[] = [];
  span.childNodes.forEach((child) => plainText(child, out));
  return out.join("").trim();
}
