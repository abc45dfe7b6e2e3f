import { describe, expect, it, vi } from "vitest";
import { FIGURE_MESSAGES } from "./renderer";
import { attrs, elements, figureMessage, figureSvg, lineEnds, texts } from "./testing";

// jsdom parsing and property runs are slow on a loaded machine; no test here is about speed.
vi.setConfig({ testTimeout: 60_000 });

const EMPTY = FIGURE_MESSAGES.emptyOrLarge;
const points = (el: Element) => (el.getAttribute("points") ?? "").split(" ").map((p) => p.split(",").map(Number));
const marks = (doc: Document) => elements(doc, "line").filter((l) => l.getAttribute("stroke") === "#ea580c");

describe("triangle", () => {
  it("builds 3-4-5 from its sides, with offsets and arc at their minimum", () => {
    const doc = figureSvg("type: triangle\nsides: 3 4 5");
    expect(elements(doc, "line").map(lineEnds)).toEqual([
      [0, 0, 5, 0],
      [5, 0, 3.2, 2.4],
      [3.2, 2.4, 0, 0],
    ]);
    const [[name, x, y]] = texts(doc);
    expect(name).toBe("A");
    // G = (2.73, 0.8); A moves 8 units away from it
    expect(Math.hypot(x, y)).toBeCloseTo(8, 1);
    const arc = elements(doc, "path")[0];
    expect(arc.getAttribute("d")).toBe("M8 0 A8 8 0 0 1 6.4 4.8");
    expect(arc.getAttribute("stroke")).toBe("#7c3aed");
  });

  it("draws the default triangle from base and height", () => {
    const doc = figureSvg("type: triangle");
    expect(elements(doc, "line").map(lineEnds)[1]).toEqual([120, 0, 60, 90]);
    expect(elements(doc, "path")[0].getAttribute("d")).toMatch(/^M16 0 A16 16 0 0 1 /);
    const [, x, y] = texts(doc)[0];
    expect(Math.hypot(x, y)).toBeCloseTo(15.15, 1);
  });

  it.each([
    ["sides: 3 4", true],
    ["sides: 1 2 3", false],
    ["sides: 3 4 -5", false],
    ["sides: 3 4 x", false],
    ["base: 0", false],
    ["height: -1", false],
    ["labels: P Q", false],
    ["labels: P Q R S", true],
  ])("%j draws: %s", (line, draws) => {
    if (draws) expect(() => figureSvg(`type: triangle\n${line}`)).not.toThrow();
    else expect(figureMessage(`type: triangle\n${line}`)).toBe(EMPTY);
  });

  it.each([
    ["angle-at: b", "M", 120],
    ["angle-at: none", null, null],
    ["labels: P Q R\nangle-at: r", "M", 60],
  ])("marks the angle for %j", (line, start, vertexX) => {
    const doc = figureSvg(`type: triangle\n${line}`);
    const arcs = elements(doc, "path");
    if (start === null) {
      expect(arcs).toHaveLength(0);
      return;
    }
    expect(arcs).toHaveLength(1);
    const d = arcs[0].getAttribute("d")!;
    expect(d.startsWith(start)).toBe(true);
    const [sx, sy] = d.slice(1).split(" ").map(Number);
    expect(Math.hypot(sx - vertexX!, sy - (vertexX === 60 ? 90 : 0))).toBeCloseTo(16, 2);
  });

  it("draws median and altitude, in that order, from V1", () => {
    const doc = figureSvg("type: triangle\nmarks: ALTITUDE, Median, bogus");
    const [median, altitude] = marks(doc).map(lineEnds);
    expect(median).toEqual([0, 0, 90, 45]);
    // foot of the perpendicular from (0,0) on the line (120,0)-(60,90)
    expect(altitude[2]).toBeCloseTo(83.08, 1);
    expect(altitude[3]).toBeCloseTo(55.38, 1);
    const right = elements(doc, "polyline")[0];
    expect(attrs(right, "stroke", "stroke-width", "stroke-dasharray")).toEqual(["#ea580c", "1.2", null]);
  });

  it("puts the altitude foot beyond V2 on an obtuse triangle", () => {
    // sides a=3 (V2V3), b=7 (V1V3), c=5 (V1V2): obtuse at V2
    const doc = figureSvg("type: triangle\nsides: 3 7 5\nmarks: altitude");
    const [, , fx, fy] = lineEnds(marks(doc)[0]);
    // V2 = (5, 0), V3 = (6.5, 2.6): the foot lies on the far side of V2 from V3
    expect((fx - 5) * 1.5 + fy * 2.6).toBeLessThan(0);
    expect(fx).toBeCloseTo(3.75, 2);
  });

  it("splits the opposite side in the ratio of the adjacent sides for the bisector", () => {
    const doc = figureSvg("type: triangle\nsides: 3 4 5\nmarks: angle-bisector");
    const [, , x, y] = lineEnds(marks(doc)[0]);
    // D = (4·(5,0) + 5·(3.2,2.4)) / 9
    expect(x).toBeCloseTo(4, 2);
    expect(y).toBeCloseTo(1.33, 2);
  });
});

describe("circle", () => {
  it("draws a hexagon with a corner straight above the centre", () => {
    const doc = figureSvg("type: circle\nradius: 50\ncenter: 10, 20\ninscribed: 6");
    const [circle, dot] = elements(doc, "circle");
    expect(attrs(circle, "cx", "cy", "r", "fill", "stroke")).toEqual(["10", "20", "50", "none", "#334"]);
    expect(attrs(dot, "r", "fill", "stroke")).toEqual(["2.5", "#1f2937", "none"]);
    const corners = points(elements(doc, "polygon")[0]);
    expect(corners).toHaveLength(6);
    expect(corners[0]).toEqual([10, -30]);
    expect(corners[1][0]).toBeGreaterThan(10);
  });

  it("touches the circle with the circumscribed polygon", () => {
    const doc = figureSvg("type: circle\ncircumscribed: 4");
    const corners = points(elements(doc, "polygon")[0]);
    expect(corners[0]).toEqual([0, -127.28]);
    expect(elements(doc, "polygon")[0].getAttribute("stroke")).toBe("#2563eb");
  });

  it.each(["inscribed: 2", "inscribed: six", "circumscribed: 2.5"])("draws nothing extra for %j", (line) => {
    expect(elements(figureSvg(`type: circle\n${line}`), "polygon")).toHaveLength(0);
  });

  it("writes both captions", () => {
    expect(texts(figureSvg("type: circle\nradius: 40\nlabel: r = 40\ncenter-label: O"))).toEqual([
      ["r = 40", 32, 0],
      ["O", 0, -6],
    ]);
  });

  it.each(["radius: 0", "radius: -3", "inscribed: 100000000"])("gives no figure for %j", (line) => {
    expect(figureMessage(`type: circle\n${line}`)).toBe(EMPTY);
  });
});

describe("function plot", () => {
  const polylines = (doc: Document) => elements(doc, "polyline").map(points);
  const tickTexts = (doc: Document, anchor: string) =>
    elements(doc, "text")
      .filter((t) => t.getAttribute("text-anchor") === anchor)
      .map((t) => t.textContent);

  it("draws 1/x in two pieces, leaving out the pole", () => {
    const curves = polylines(figureSvg("type: function\nfn: 1/x"));
    expect(curves).toHaveLength(2);
    expect(curves[0]).toHaveLength(120);
    expect(curves[1]).toHaveLength(120);
    expect(curves[0][119][0]).toBeLessThan(0);
    expect(curves[1][0][0]).toBeGreaterThan(0);
  });

  it("does not clip without a range: x^2 with ymax still reaches 25", () => {
    const doc = figureSvg("type: function\nfn: x^2\nymax: 4");
    const ys = polylines(doc)
      .flat()
      .map(([, y]) => y);
    // ymax given: the curve stays within the band
    expect(Math.min(...ys)).toBeCloseTo(-4.48 * 44, 0);
    const unclipped = figureSvg("type: function\nfn: x^2");
    expect(
      Math.min(
        ...polylines(unclipped)
          .flat()
          .map(([, y]) => y),
      ),
    ).toBe(-25 * 44);
  });

  it("bounds the axis and the ticks by ymax", () => {
    const doc = figureSvg("type: function\nfn: x^2\nymax: 4");
    const yAxis = elements(doc, "line")
      .map(lineEnds)
      .find(([x1, , x2]) => x1 === 0 && x2 === 0)!;
    expect(yAxis).toEqual([0, -4.48 * 44, 0, 0.48 * 44].map((v) => Number(v.toFixed(2))));
    expect(tickTexts(doc, "end")).toEqual(["1", "2", "3", "4"]);
  });

  it("clips tan(x) to its range, in pieces", () => {
    const doc = figureSvg("type: function\nfn: tan(x)\nymin: -3\nymax: 3");
    const curves = polylines(doc);
    expect(curves.length).toBeGreaterThanOrEqual(4);
    for (const [, y] of curves.flat()) expect(Math.abs(y)).toBeLessThanOrEqual(3.72 * 44 + 0.01);
  });

  it.each([
    ["xmin: 0\nxmax: 30", ["10", "20", "30"]],
    ["", ["-5", "-4", "-3", "-2", "-1", "1", "2", "3", "4", "5"]],
    ["xmin: -6\nxmax: 6", ["-6", "-4", "-2", "2", "4", "6"]],
  ])("puts x ticks for %j", (lines, ticks) => {
    expect(tickTexts(figureSvg(`type: function\nfn: x\n${lines}`), "middle")).toEqual(ticks);
  });

  it("writes its caption at the top left", () => {
    const doc = figureSvg('type: function\nfn: x\nlabel: <b onclick=x>&"');
    const caption = elements(doc, "text").find((t) => t.getAttribute("fill") === "#1d4ed8")!;
    expect(caption.textContent).toBe('<b onclick=x>&"');
    expect(attrs(caption, "x", "text-anchor")).toEqual([String(-5 * 44 + 8), "start"]);
    const fallback = elements(figureSvg("type: function\nfn: x"), "text").find(
      (t) => t.getAttribute("fill") === "#1d4ed8",
    )!;
    expect(fallback.textContent).toBe("y = x");
  });

  it.each([
    "fn: 2x",
    "fn: +x",
    "fn: 3",
    "xmin: 5\nxmax: 5",
    "scale: 0",
    "fn: sqrt(-1 - x^2)",
    "fn: x\nymin: 2\nymax: 1",
  ])("gives no figure for %j", (lines) => {
    const spec = lines.startsWith("fn:") ? `type: function\n${lines}` : `type: function\nfn: x\n${lines}`;
    expect(figureMessage(spec)).toBe(EMPTY);
  });

  it("has no figure without fn", () => {
    expect(figureMessage("type: function")).toBe(EMPTY);
  });

  it("draws a constant once a range is given", () => {
    expect(polylines(figureSvg("type: function\nfn: 3\nymin: 0\nymax: 5"))).toHaveLength(1);
  });
});

describe("diagram", () => {
  it("draws a triangle of named points with labels above right", () => {
    const doc = figureSvg("type: diagram\npoints: A(0,0) B(100,0) C(50,80)\nedges: AB BC CA");
    expect(elements(doc, "line").map(lineEnds)).toEqual([
      [0, 0, 100, 0],
      [100, 0, 50, 80],
      [50, 80, 0, 0],
    ]);
    expect(texts(doc)).toEqual([
      ["A", 9, -9],
      ["B", 109, -9],
      ["C", 59, 71],
    ]);
    expect(texts(figureSvg("type: diagram\npoints: A(0,0) B(100,0) C(50,80)\nlabels: P Q"))).toEqual([]);
    expect(texts(figureSvg("type: diagram\npoints: A(0,0) B(100,0)\nlabels: none"))).toEqual([]);
    expect(texts(figureSvg("type: diagram\npoints: A(0,0) B(100,0)\nlabel: P Q"))).toEqual([
      ["P", 10, -10],
      ["Q", 110, -10],
    ]);
  });

  it("ends an arrow ten units before its target, with a two-stroke head", () => {
    const doc = figureSvg("type: diagram\npoints: A(0,0) B(100,0)\nedges: A->B");
    const lines = elements(doc, "line").map(lineEnds);
    expect(lines[0]).toEqual([0, 0, 90, 0]);
    expect(lines[1]).toEqual([90, 0, 81.34, -5]);
    expect(lines[2]).toEqual([90, 0, 81.34, 5]);
  });

  it("draws nothing for an arrow written with blanks or a missing point", () => {
    const doc = figureSvg("type: diagram\npoints: A(0,0) B(100,0)\nedges: A -> B AZ");
    expect(elements(doc, "line")).toHaveLength(0);
  });

  it("paints dashed segments and red arrows in their own styles", () => {
    const doc = figureSvg(
      "type: diagram\nvertices: A(0,0) B(100,0) C(0,50)\ndashed: AB A->C\narrows: A->B\nred-arrows: B->C BC",
    );
    const styles = elements(doc, "line").map((l) => attrs(l, "stroke", "stroke-dasharray").join(" "));
    expect(styles).toEqual(["#888 6,5", ...Array(6).fill("#dc2626 ")]);
  });

  it.each(["points: A(0,0)", "points: none here", "edges: AB"])("gives no figure for %j", (line) => {
    expect(figureMessage(`type: diagram\n${line}`)).toBe(EMPTY);
  });

  it("counts a repeated name twice and draws it at its last place", () => {
    expect(texts(figureSvg("type: diagram\npoints: A(0,0) A(10,10)"))).toEqual([
      ["A", 19, 1],
      ["A", 19, 1],
    ]);
  });
});
