// The two solid shapes, box and pyramid: vertices, edges, faces and their oblique projection.
import type { Point } from "./svgBuilder";

export type Vec3 = readonly [number, number, number];

export interface Solid {
  // Vertices in the solid's own coordinates (x right, y up, z into the depth), in label order.
  vertices: ReadonlyMap<string, Vec3>;
  // Edges in the order sections look for crossings, each written from its first to its second end.
  crossingEdges: readonly string[];
  // Edges in drawing order, with whether each is hidden behind the solid.
  drawnEdges: ReadonlyArray<readonly [string, boolean]>;
  // Faces of each edge, keyed by the edge's letters in alphabetical order.
  faces: ReadonlyMap<string, readonly [string, string]>;
  visibleFaces: ReadonlySet<string>;
  project(v: Vec3): Point;
  syntaxMessage: string;
  edgeMessage(edge: string): string;
}

export const sortedEdge = (a: string, b: string) => (a < b ? a + b : b + a);

export interface SolidPlacement {
  origin: readonly [number, number];
  depth: number;
}

export function boxSolid(w: number, h: number, l: number, { origin: [ox, oy], depth: k }: SolidPlacement): Solid {
  return {
    vertices: new Map<string, Vec3>([
      ["A", [0, 0, 0]],
      ["B", [w, 0, 0]],
      ["C", [w, 0, l]],
      ["D", [0, 0, l]],
      ["E", [0, h, 0]],
      ["F", [w, h, 0]],
      ["G", [w, h, l]],
      ["H", [0, h, l]],
    ]),
    crossingEdges: ["AB", "BC", "CD", "DA", "EF", "FG", "GH", "HE", "AE", "BF", "CG", "DH"],
    drawnEdges: ["AB", "BC", "EF", "FG", "GH", "HE", "AE", "BF", "CD", "DA", "CG", "DH"].map(
      (e) => [e, e === "CD" || e === "DA" || e === "DH"] as const,
    ),
    faces: new Map([
      ["AB", ["bottom", "front"]],
      ["BC", ["bottom", "right"]],
      ["CD", ["bottom", "back"]],
      ["AD", ["bottom", "left"]],
      ["EF", ["top", "front"]],
      ["FG", ["top", "right"]],
      ["GH", ["top", "back"]],
      ["EH", ["top", "left"]],
      ["AE", ["front", "left"]],
      ["BF", ["front", "right"]],
      ["CG", ["back", "right"]],
      ["DH", ["back", "left"]],
    ]),
    visibleFaces: new Set(["front", "top", "right"]),
    // The depth runs up and to the right.
    project: ([x, y, z]) => [ox + x + k * z, oy - y - k * z],
    syntaxMessage: "Invalid plane syntax (each point is EDGE@t like AE@0.5, or (x,y,z); 3 to 8 points).",
    edgeMessage: (edge) => `Edge ${edge} does not exist in the box/cube.`,
  };
}

export function pyramidSolid(s: number, h: number, { origin: [ox, oy], depth: k }: SolidPlacement): Solid {
  return {
    vertices: new Map<string, Vec3>([
      ["A", [0, 0, 0]],
      ["B", [s, 0, 0]],
      ["C", [s, 0, s]],
      ["D", [0, 0, s]],
      ["S", [s / 2, h, s / 2]],
    ]),
    crossingEdges: ["AB", "BC", "CD", "DA", "AS", "BS", "CS", "DS"],
    drawnEdges: ["AB", "BC", "SA", "SB", "CD", "DA", "SC", "SD"].map(
      (e) => [e, e === "CD" || e === "DA" || e === "SD"] as const,
    ),
    faces: new Map([
      ["AB", ["bottom", "front"]],
      ["BC", ["bottom", "right"]],
      ["CD", ["bottom", "back"]],
      ["AD", ["bottom", "left"]],
      ["AS", ["front", "left"]],
      ["BS", ["front", "right"]],
      ["CS", ["back", "right"]],
      ["DS", ["back", "left"]],
    ]),
    visibleFaces: new Set(["front", "right"]),
    // The depth runs down and to the right.
    project: ([x, y, z]) => [ox + x + k * z, oy - y + k * z],
    syntaxMessage: "Invalid plane syntax (each point is EDGE@t like SA@0.5, or (x,y,z); 3 to 8 points).",
    edgeMessage: (edge) => `Edge ${edge} does not exist in the pyramid.`,
  };
}
