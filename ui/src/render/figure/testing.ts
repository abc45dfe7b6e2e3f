// Helpers for reading compiled figures in tests.
import { renderFigureSpec } from "./renderer";

export function figureSvg(spec: string): Document {
  const result = renderFigureSpec(spec);
  if (!result.ok) throw new Error(`expected a figure, got: ${result.message}`);
  return new DOMParser().parseFromString(result.svg, "image/svg+xml");
}

export function figureMessage(spec: string): string {
  const result = renderFigureSpec(spec);
  if (result.ok) throw new Error("expected a message, got a figure");
  return result.message;
}

export const elements = (doc: Document, tag: string): Element[] => Array.from(doc.getElementsByTagName(tag));

export const attrs = (el: Element, ...names: string[]): Array<string | null> => names.map((n) => el.getAttribute(n));

export const texts = (doc: Document): Array<[string, number, number]> =>
  elements(doc, "text").map((t) => [t.textContent ?? "", Number(t.getAttribute("x")), Number(t.getAttribute("y"))]);

export const lineEnds = (el: Element): number[] => attrs(el, "x1", "y1", "x2", "y2").map(Number);
