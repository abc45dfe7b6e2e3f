// A circle with its centre, optional inscribed and circumscribed regular polygons, and captions.
import { readInteger, readNumber, readPair } from "./readers";
import type { FigureSpec } from "./spec";
import { FIGURE_MARKUP_LIMIT, SvgBuilder, type Point } from "./svgBuilder";

// Each corner takes at least four characters ("x,y "), so more corners than this can never fit in a figure.
const MAX_CORNERS = FIGURE_MARKUP_LIMIT / 4;

function regularPolygon(center: Point, rho: number, n: number): Point[] {
  return Array.from({ length: n }, (_, j) => {
    const phi = (2 * Math.PI * j) / n - Math.PI / 2;
    return [center[0] + rho * Math.cos(phi), center[1] + rho * Math.sin(phi)] as Point;
  });
}

export function drawCircle(spec: FigureSpec): string | null {
  const r = readNumber(spec.params.get("radius"), 90);
  if (!(r > 0)) return null;
  const c = readPair(spec.params.get("center"), [0, 0]);
  const b = new SvgBuilder();
  b.circle(c[0], c[1], r, "none", "#334", 2);
  b.circle(c[0], c[1], 2.5, "#1f2937", "none");
  const corners = (key: string): number | null => {
    const n = readInteger(spec.params.get(key));
    return n !== null && n >= 3 ? n : null;
  };
  const inscribed = corners("inscribed");
  const circumscribed = corners("circumscribed");
  if ((inscribed ?? 0) > MAX_CORNERS || (circumscribed ?? 0) > MAX_CORNERS) return null;
  if (inscribed !== null) b.polygon(regularPolygon(c, r, inscribed), "rgba(147,112,219,0.08)", "#7c3aed", 2);
  if (circumscribed !== null) {
    b.polygon(
      regularPolygon(c, r / Math.cos(Math.PI / circumscribed), circumscribed),
      "rgba(37,99,235,0.05)",
      "#2563eb",
      2,
    );
  }
  const label = spec.params.get("label");
  if (label) b.text(c[0] + r / 2 + 12, c[1], label, { size: 15, fill: "#1f2937", anchor: "start" });
  const centerLabel = spec.params.get("center-label");
  if (centerLabel) b.text(c[0], c[1] - 6, centerLabel, { size: 15, fill: "#1f2937", anchor: "middle" });
  return b.svg();
}
