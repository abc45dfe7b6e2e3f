// The typesetter and its style sheet, in a chunk of their own: the page loads them when the first formula needs
// them (the first screen shows none).
import katex, { type KatexOptions } from "katex";
import "katex/dist/katex.min.css";

export function typesetToString(input: string, options: KatexOptions): string {
  return katex.renderToString(input, options);
}
