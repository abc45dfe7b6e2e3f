// Text that is inserted into HTML: "&", "<" and ">" become entities, nothing else changes.
export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

/** The text with every lone surrogate replaced by U+FFFD, so that encodeURIComponent and UTF-8 accept it. */
export function wellFormed(text: string): string {
  return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, "\ufffd");
}
