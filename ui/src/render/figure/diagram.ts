// Named points joined by segments and arrows, with their names as labels.
import { readDiagramItem, readDiagramPoints } from "./diagramPoints";
import { readList } from "./readers";
import type { FigureSpec } from "./spec";
import { SvgBuilder, type Point } from "./svgBuilder";

const WIDTH = 2.2;
const HEAD = 10;
const HEAD_ANGLE = Math.PI / 6;

export function drawDiagram(spec: FigureSpec): string | null {
  const value = spec.params.get("points") ?? spec.params.get("vertices");
  if (value === undefined) return null;
  const { names, at } = readDiagramPoints(value);
  if (names.length < 2) return null;
  const b = new SvgBuilder();

  const segment = (p: Point, q: Point, stroke: string, dash?: string) =>
    b.line(p[0], p[1], q[0], q[1], stroke, WIDTH, dash);
  // The tip stops ten units short of Q, so the head does not cover a label or a point there.
  const arrow = (p: Point, q: Point, stroke: string) => {
    const theta = Math.atan2(q[1] - p[1], q[0] - p[0]);
    const tip: Point = [q[0] - HEAD * Math.cos(theta), q[1] - HEAD * Math.sin(theta)];
    segment(p, tip, stroke);
    for (const side of [theta + HEAD_ANGLE, theta - HEAD_ANGLE]) {
      segment(tip, [tip[0] - HEAD * Math.cos(side), tip[1] - HEAD * Math.sin(side)], stroke);
    }
  };
  const draw = (key: string, kinds: ReadonlyArray<"segment" | "arrow">, stroke: string, dash?: string) => {
    for (const text of readList(spec.params.get(key))) {
      const item = readDiagramItem(text);
      if (!item || !kinds.includes(item.kind)) continue;
      const p = at.get(item.from);
      const q = at.get(item.to);
      if (!p || !q) continue;
      if (item.kind === "arrow") arrow(p, q, stroke);
      else segment(p, q, stroke, dash);
    }
  };
  draw("edges", ["segment", "arrow"], "#334");
  draw("dashed", ["segment"], "#888", "6,5");
  draw("arrows", ["arrow"], "#dc2626");
  draw("red-arrows", ["arrow"], "#dc2626");

  const labels = spec.params.get("labels") ?? spec.params.get("label");
  const style = { size: 15, fill: "#1f2937", anchor: "start" } as const;
  if (labels === undefined) {
    for (const name of names) {
      const [x, y] = at.get(name)!;
      b.text(x + 9, y - 9, name, style);
    }
  } else if (labels !== "none") {
    const items = readList(labels);
    if (items.length === names.length) {
      items.forEach((item, i) => {
        const [x, y] = at.get(names[i])!;
        b.text(x + 10, y - 10, item, style);
      });
    }
  }
  return b.svg();
}
