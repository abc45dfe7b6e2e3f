// The true intersection of a plane, given by 3 to 8 points, with a solid's edges.
import type { PlanePoint } from "./planePoints";
import type { Solid, Vec3 } from "./solid";

export interface PlaneSection {
  // Corners in order around the polygon.
  v3: Vec3[];
  // For each corner, the edge it lies on as written in the crossing list ("HE", "DA").
  onEdge: string[];
}

export const MESSAGES = {
  corner: (corner: string) => `No vertical edge from vertex ${corner} — use base corners A B C D.`,
  collinear: "Points are collinear — no unique plane defined.",
  notCoplanar:
    "Points are not coplanar. Read each section corner at a simple fraction (0, 0.25, 0.33, 0.5, 0.67, 0.75, 1) and ensure the four vertical corners satisfy height(A)+height(C)=height(B)+height(D).",
  noCut:
    "Plane does not cut the solid into a section (usually the plane coincides with a face or only grazes an edge). Place points on edges of multiple different faces — e.g. a valid slanted cut: plane: AE@0.3 BF@0.7 CG@0.7 DH@0.3.",
  openPolygon: "Section points are invalid (edges do not form a closed polygon on the solid).",
};

export class SectionError {
  constructor(readonly message: string) {}
}

const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const add = (a: Vec3, b: Vec3): Vec3 => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const scale = (a: Vec3, s: number): Vec3 => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a: Vec3, b: Vec3): Vec3 => [
  a[1] * b[2] - a[2] * b[1],
  a[2] * b[0] - a[0] * b[2],
  a[0] * b[1] - a[1] * b[0],
];
const norm = (a: Vec3) => Math.sqrt(dot(a, a));
const lerp = (p: Vec3, q: Vec3, t: number) => add(p, scale(sub(q, p), t));

// The edge from a corner up to its highest neighbour along the edge list; null when no neighbour is higher.
export function verticalEdge(
  vertices: ReadonlyMap<string, Vec3>,
  corner: string,
  edges: readonly string[],
): [string, string] | null {
  const v = vertices.get(corner);
  if (!v) return null;
  let best: string | null = null;
  for (const edge of edges) {
    const other = edge[0] === corner ? edge[1] : edge[1] === corner ? edge[0] : null;
    const u = other === null ? undefined : vertices.get(other);
    if (!u || u[1] <= v[1]) continue;
    if (best === null || u[1] > vertices.get(best)![1]) best = other;
  }
  return best === null ? null : [corner, best];
}

function pointIn3d(solid: Solid, p: PlanePoint, t?: number): Vec3 {
  const at = (name: string) => solid.vertices.get(name)!;
  switch (p.kind) {
    case "xyz":
      return [p.x, p.y, p.z];
    case "edge":
      return lerp(at(p.from), at(p.to), p.t);
    case "corner": {
      const [, upper] = verticalEdge(solid.vertices, p.corner, solid.crossingEdges)!;
      return lerp(at(p.corner), at(upper), t ?? p.t);
    }
  }
}

// Checks that every point names real vertices and edges; the first fault's message, else null.
export function checkPlanePoints(solid: Solid, points: readonly PlanePoint[]): string | null {
  for (const p of points) {
    if (p.kind === "corner" && !verticalEdge(solid.vertices, p.corner, solid.crossingEdges)) {
      return MESSAGES.corner(p.corner);
    }
    if (p.kind === "edge") {
      const known = solid.vertices.has(p.from) && solid.vertices.has(p.to);
      const key = p.from < p.to ? p.from + p.to : p.to + p.from;
      if (!known || !solid.faces.has(key)) return solid.edgeMessage(p.from + p.to);
    }
  }
  return null;
}

// Four corner points on A, B, C and D that almost describe a plane are moved onto it: D's height follows
// from the other three.
function snapCorners(solid: Solid, points: readonly PlanePoint[], v3: Vec3[]): void {
  if (points.length !== 4 || !points.every((p) => p.kind === "corner")) return;
  const t = new Map<string, number>();
  points.forEach((p) => p.kind === "corner" && t.set(p.corner, p.t));
  if (t.size !== 4 || !["A", "B", "C", "D"].every((c) => t.has(c))) return;
  const target = t.get("A")! + t.get("C")! - t.get("B")!;
  if (Math.abs(target - t.get("D")!) > 0.1) return;
  const index = points.findIndex((p) => p.kind === "corner" && p.corner === "D");
  v3[index] = pointIn3d(solid, points[index], target);
}

export function computeSection(solid: Solid, points: readonly PlanePoint[], size: number): PlaneSection | SectionError {
  const v3 = points.map((p) => pointIn3d(solid, p));
  const c = v3[0];
  let n: Vec3 | null = null;
  let u: Vec3 | null = null;
  for (let i = 1; i + 1 < v3.length; i++) {
    const ui = sub(v3[i], c);
    const ni = cross(ui, sub(v3[i + 1], c));
    if (ni[0] !== 0 || ni[1] !== 0 || ni[2] !== 0) {
      n = ni;
      u = ui;
      break;
    }
  }
  if (!n || !u) return new SectionError(MESSAGES.collinear);
  const d = dot(n, c);
  snapCorners(solid, points, v3);
  const nLength = norm(n);
  if (!v3.every((p) => Math.abs(dot(n!, p) - d) / nLength <= 0.05 * size))
    return new SectionError(MESSAGES.notCoplanar);

  const corners: Vec3[] = [];
  const onEdge: string[] = [];
  for (const edge of solid.crossingEdges) {
    const p = solid.vertices.get(edge[0])!;
    const q = solid.vertices.get(edge[1])!;
    const den = dot(n, sub(q, p));
    if (Math.abs(den) < 1e-12) continue;
    const t = (d - dot(n, p)) / den;
    if (t > 1e-9 && t < 1 - 1e-9) {
      corners.push(lerp(p, q, t));
      onEdge.push(edge);
    }
  }
  if (corners.length < 3) return new SectionError(MESSAGES.noCut);

  const nHat = scale(n, 1 / nLength);
  const uHat = scale(u, 1 / norm(u));
  const wHat = cross(nHat, uHat);
  const mean = scale(corners.reduce(add, [0, 0, 0] as Vec3), 1 / corners.length);
  const order = corners
    .map((q, i) => ({ i, angle: Math.atan2(dot(sub(q, mean), wHat), dot(sub(q, mean), uHat)) }))
    .sort((a, b) => a.angle - b.angle);
  return { v3: order.map(({ i }) => corners[i]), onEdge: order.map(({ i }) => onEdge[i]) };
}
