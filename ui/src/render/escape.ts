// Text that is inserted into HTML: "&", "<" and ">" become entities, nothing else changes.
export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}
