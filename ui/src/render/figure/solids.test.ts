import { describe, expect, it, vi } from "vitest";
import { MESSAGES } from "./section";
import { attrs, elements, figureMessage, figureSvg, lineEnds, texts } from "./testing";

// jsdom parsing and property runs are slow on a loaded machine; no test here is about speed.
vi.setConfig({ testTimeout: 60_000 });

const sectionSides = (doc: Document) =>
  elements(doc, "line")
    .filter((l) => l.getAttribute("stroke") === "#5b21b6")
    .map((l) => ({ ends: lineEnds(l), dashed: l.getAttribute("stroke-dasharray") === "6,5" }));

const sectionCorners = (doc: Document): number[][] => {
  const polygon = elements(doc, "polygon")[0];
  return (polygon?.getAttribute("points") ?? "").split(" ").map((p) => p.split(",").map(Number));
};

describe("solids", () => {
  it("draws the default cube with D's three edges dashed", () => {
    const doc = figureSvg("type: cube");
    const lines = elements(doc, "line");
    expect(lines).toHaveLength(12);
    const ends = new Set(
      lines.flatMap((l) => {
        const [a, b, c, d] = lineEnds(l);
        return [`${a},${b}`, `${c},${d}`];
      }),
    );
    expect([...ends].sort()).toEqual(
      ["160,240", "260,240", "310,190", "210,190", "160,140", "260,140", "310,90", "210,90"].sort(),
    );
    const dashed = lines.filter((l) => l.getAttribute("stroke-dasharray") === "6,5");
    expect(dashed.map((l) => attrs(l, "stroke")[0])).toEqual(["#999", "#999", "#999"]);
    expect(dashed.every((l) => lineEnds(l).join(",").includes("210,190"))).toBe(true);
    expect(texts(doc).map(([t]) => t)).toEqual(["A", "B", "C", "D", "E", "F", "G", "H"]);
  });

  it("places each letter 15 units away from the centroid", () => {
    const doc = figureSvg("type: cube");
    const [, ax, ay] = texts(doc)[0];
    // centroid of the eight projected vertices: (235, 165)
    expect(Math.hypot(ax - 160, ay - 240)).toBeCloseTo(15, 1);
    expect(Math.hypot(ax - 235, ay - 165)).toBeGreaterThan(Math.hypot(160 - 235, 240 - 165));
  });

  it("draws the default pyramid", () => {
    const doc = figureSvg("type: pyramid");
    const lines = elements(doc, "line");
    expect(lines.map(lineEnds)).toEqual([
      [160, 240, 280, 240],
      [280, 240, 340, 300],
      [250, 120, 160, 240],
      [250, 120, 280, 240],
      [340, 300, 220, 300],
      [220, 300, 160, 240],
      [250, 120, 340, 300],
      [250, 120, 220, 300],
    ]);
    expect(lines.map((l) => l.hasAttribute("stroke-dasharray"))).toEqual([
      false,
      false,
      false,
      false,
      true,
      true,
      false,
      true,
    ]);
  });

  it("hides letters only for exactly none, and draws a prism's own sizes", () => {
    expect(texts(figureSvg("type: cube\nlabels: none"))).toHaveLength(0);
    expect(texts(figureSvg("type: cube\nlabels: None"))).toHaveLength(8);
    const prism = figureSvg("type: prism\nwidth: 40\nheight: 30\nlength: 20\ndepth: 1");
    expect(lineEnds(elements(prism, "line")[0])).toEqual([160, 240, 200, 240]);
    expect(lineEnds(elements(prism, "line")[1])).toEqual([200, 240, 220, 220]);
  });

  it("keeps the picture when the origin moves", () => {
    const a = figureSvg("type: cube").documentElement.getAttribute("viewBox")!.split(" ").map(Number);
    const b = figureSvg("type: cube\norigin: (0, 0)").documentElement.getAttribute("viewBox")!.split(" ").map(Number);
    expect(b.slice(2)).toEqual(a.slice(2));
    expect(b[0]).toBe(a[0] - 160);
  });

  it("scales a large cube through the view box", () => {
    const small = figureSvg("type: cube\nsize: 100").documentElement.getAttribute("viewBox")!.split(" ").map(Number);
    const large = figureSvg("type: cube\nsize: 1000").documentElement.getAttribute("viewBox")!.split(" ").map(Number);
    expect(large[2] / small[2]).toBeGreaterThan(5);
  });
});

describe("sections", () => {
  const slanted = [
    [160, 210],
    [260, 170],
    [310, 120],
    [210, 160],
  ];

  it.each([
    "AE@0.3 BF@0.7 CG@0.7 DH@0.3",
    "A@0.3 B@0.7 C@0.7 D@0.3",
    "EA@0.7 FB@0.3 GC@0.3 HD@0.7",
    "(0,30,0) (100,70,0) (100,70,100)",
  ])("cuts the slanted quadrilateral through the vertical edges from %j", (plane) => {
    const doc = figureSvg(`type: cube\nplane: ${plane}`);
    const corners = sectionCorners(doc);
    expect(corners).toHaveLength(4);
    for (const c of slanted) expect(corners).toContainEqual(c);
    const sides = sectionSides(doc);
    expect(sides).toHaveLength(4);
    expect(sides.filter((s) => s.dashed)).toHaveLength(2);
  });

  it("snaps four nearly coplanar corner points onto the plane of the first three", () => {
    const corners = sectionCorners(figureSvg("type: cube\nplane: A@0.2 B@0.5 C@0.7 D@0.45"));
    // D's point at 0.4 of DH: (0, 40, 100) → (210, 150)
    expect(corners).toContainEqual([210, 150]);
    expect(figureMessage("type: cube\nplane: A@0.2 B@0.5 C@0.7 D@0.6")).toBe(MESSAGES.notCoplanar);
  });

  it("cuts a corner triangle whose bottom side is dashed", () => {
    const doc = figureSvg("type: cube\nplane: AB@0.5 BC@0.5 BF@0.5");
    const corners = sectionCorners(doc);
    expect(corners).toHaveLength(3);
    for (const c of [
      [210, 240],
      [285, 215],
      [260, 190],
    ])
      expect(corners).toContainEqual(c);
    const sides = sectionSides(doc);
    const dashed = sides.filter((s) => s.dashed);
    expect(dashed).toHaveLength(1);
    expect(dashed[0].ends.slice().sort()).toEqual([210, 240, 285, 215].sort());
  });

  it("cuts a level square with its back and left sides dashed", () => {
    const doc = figureSvg("type: cube\nplane: AE@0.5 BF@0.5 CG@0.5 DH@0.5");
    const sides = sectionSides(doc);
    expect(sides).toHaveLength(4);
    const dashed = sides.filter((s) => s.dashed).map((s) => s.ends);
    expect(dashed).toHaveLength(2);
    // both dashed sides touch D's edge at (210, 140)
    expect(dashed.every((e) => e.join(",").includes("210,140"))).toBe(true);
  });

  it("draws the section over the solid with its own paints", () => {
    const doc = figureSvg("type: pyramid\nplane: SA@0.5 SB@0.5 SC@0.5\nplane-fill: #ff000080\nplane-stroke: green");
    const polygon = elements(doc, "polygon")[0];
    expect(attrs(polygon, "fill", "stroke")).toEqual(["#ff000080", "none"]);
    const all = Array.from(doc.documentElement.children).map((e) => e.tagName);
    expect(all.indexOf("polygon")).toBeGreaterThan(all.lastIndexOf("text"));
    expect(elements(doc, "line").filter((l) => l.getAttribute("stroke") === "green")).toHaveLength(4);
  });

  it("leaves out empty paints", () => {
    const doc = figureSvg("type: cube\nplane: AE@0.5 BF@0.5 CG@0.5\nplane-fill:\nplane-stroke:");
    expect(elements(doc, "polygon")[0].hasAttribute("fill")).toBe(false);
    expect(elements(doc, "line").filter((l) => !l.hasAttribute("stroke"))).toHaveLength(4);
  });

  it.each([
    [
      "type: cube\nplane: AE@0.5 BF@1.5 CG@0.5",
      "Invalid plane syntax (each point is EDGE@t like AE@0.5, or (x,y,z); 3 to 8 points).",
    ],
    [
      "type: pyramid\nplane: AB@0.5",
      "Invalid plane syntax (each point is EDGE@t like SA@0.5, or (x,y,z); 3 to 8 points).",
    ],
    ["type: cube\nplane: E@0.5 A@0.5 B@0.5", "No vertical edge from vertex E — use base corners A B C D."],
    ["type: cube\nplane: X@0.5 A@0.5 B@0.5", "No vertical edge from vertex X — use base corners A B C D."],
    ["type: pyramid\nplane: S@0.5 A@0.5 B@0.5", "No vertical edge from vertex S — use base corners A B C D."],
    ["type: cube\nplane: ac@0.5 AB@0.5 BF@0.5", "Edge AC does not exist in the box/cube."],
    ["type: cube\nplane: AE@0.5 SA@0.5 BF@0.5", "Edge SA does not exist in the box/cube."],
    ["type: pyramid\nplane: AE@0.5 SA@0.5 SB@0.5", "Edge AE does not exist in the pyramid."],
    ["type: cube\nplane: AB@0.1 AB@0.5 AB@0.9", MESSAGES.collinear],
    ["type: cube\nplane: A@0 C@0 C@1 A@1", MESSAGES.noCut],
    ["type: cube\nplane: AB@0.5 BC@0.5 CD@0.5", MESSAGES.noCut],
    ["type: cube\nplane: AE@0.5 BF@0.5 CG@0.5 DH@0.9", MESSAGES.notCoplanar],
  ])("%j fails with its message", (spec, message) => {
    expect(figureMessage(spec)).toBe(message);
  });
});
