// Cubes, prisms and pyramids in oblique projection, hidden edges dashed, with an optional section plane.
import { parsePlanePoints } from "./planePoints";
import { MESSAGES, SectionError, checkPlanePoints, computeSection } from "./section";
import { boxSolid, pyramidSolid, sortedEdge, type Solid, type SolidPlacement } from "./solid";
import { SvgBuilder, type Point } from "./svgBuilder";

export interface SolidOptions extends SolidPlacement {
  plane: string;
  labels: string;
  planeFill: string;
  planeStroke: string;
}

// A drawing's outcome: markup, or a message that says what to fix.
export type SolidDrawing = { svg: string | null } | { message: string };

const LABEL_DISTANCE = 15;

function drawSolid(solid: Solid, size: number, options: SolidOptions): SolidDrawing {
  const b = new SvgBuilder();
  const projected = new Map<string, Point>([...solid.vertices].map(([name, v]) => [name, solid.project(v)]));
  for (const [edge, hidden] of solid.drawnEdges) {
    const [x1, y1] = projected.get(edge[0])!;
    const [x2, y2] = projected.get(edge[1])!;
    if (hidden) b.line(x1, y1, x2, y2, "#999", 2, "6,5");
    else b.line(x1, y1, x2, y2, "#334", 2);
  }
  if (options.labels !== "none") {
    const all = [...projected.values()];
    const cx = all.reduce((s, p) => s + p[0], 0) / all.length;
    const cy = all.reduce((s, p) => s + p[1], 0) / all.length;
    for (const [name, [x, y]] of projected) {
      const len = Math.hypot(x - cx, y - cy);
      const k = len > 0 ? LABEL_DISTANCE / len : 0;
      b.text(x + (x - cx) * k, y + (y - cy) * k, name, { size: 16, fill: "#1f2937", anchor: "middle", bold: true });
    }
  }
  if (options.plane !== "") {
    const failure = drawSection(b, solid, size, options);
    if (failure !== null) return { message: failure };
  }
  return { svg: b.svg() };
}

function drawSection(b: SvgBuilder, solid: Solid, size: number, options: SolidOptions): string | null {
  const points = parsePlanePoints(options.plane);
  if (points === null) return solid.syntaxMessage;
  const fault = checkPlanePoints(solid, points);
  if (fault !== null) return fault;
  const section = computeSection(solid, points, size);
  if (section instanceof SectionError) return section.message;
  const corners = section.v3.map((v) => solid.project(v));
  const sides: Array<[number, number, boolean]> = [];
  for (let i = 0; i < corners.length; i++) {
    const j = (i + 1) % corners.length;
    const facesOf = (edge: string) => solid.faces.get(sortedEdge(edge[0], edge[1]))!;
    const shared = facesOf(section.onEdge[i]).filter((f) => facesOf(section.onEdge[j]).includes(f));
    if (shared.length === 0) return MESSAGES.openPolygon;
    sides.push([i, j, shared.some((f) => solid.visibleFaces.has(f))]);
  }
  b.polygon(corners, options.planeFill, "none");
  for (const [i, j, visible] of sides) {
    const [x1, y1] = corners[i];
    const [x2, y2] = corners[j];
    b.line(x1, y1, x2, y2, options.planeStroke, 1.5, visible ? undefined : "6,5");
  }
  return null;
}

export function drawBox(w: number, h: number, l: number, options: SolidOptions): SolidDrawing {
  return drawSolid(boxSolid(w, h, l, options), Math.max(w, h, l, 1), options);
}

export function drawPyramid(side: number, height: number, options: SolidOptions): SolidDrawing {
  return drawSolid(pyramidSolid(side, height, options), Math.max(side, height, 1), options);
}
