import { describe, expect, it, vi } from "vitest";
import { readDiagramItem, readDiagramPoints } from "./diagramPoints";
import { compileExpression } from "./expression";
import { parsePlanePoints } from "./planePoints";
import { figureJsonToSpec, parseFigureText } from "./spec";

// jsdom parsing and property runs are slow on a loaded machine; no test here is about speed.
vi.setConfig({ testTimeout: 60_000 });

const entries = (spec: { params: Map<string, string> } | null) => (spec ? Object.fromEntries(spec.params) : null);

describe("line form", () => {
  it("reads keys case-insensitively, skips comments and keeps the last value", () => {
    const spec = parseFigureText(
      "# a cube\nTYPE: Cube\nSize: 80\nno colon here\n: empty key\nplane-fill:\nsize: 90 \r\nlabel: a:b",
    );
    expect(spec?.type).toBe("cube");
    expect(entries(spec)).toEqual({ size: "90", "plane-fill": "", label: "a:b" });
  });

  it.each(["# only\nsize: 5", "type:", "type: x\ntype:  "])("has no type in %j", (text) => {
    expect(parseFigureText(text)).toBeNull();
  });
});

describe("JSON form", () => {
  it.each([
    [
      { type: " Cube ", size: 120, depth: 0.4, origin: [10, 20, 30], labels: ["P", "Q"] },
      "cube",
      { size: "120", depth: "0.4", origin: "10, 20", labels: "P Q" },
    ],
    [
      { type: "cube", planeFill: "red", "plane-fill": "blue", planeStroke: null, size: "" },
      "cube",
      { "plane-fill": "red" },
    ],
    [{ type: "cube", plane: "AE@0.5 BF@0.5 CG@0.5" }, "cube", {}],
    [
      {
        type: "cube",
        plane: [{ xyz: [0, 50, 0] }, { edge: "BF", t: 0.5 }, { corner: "c", t: 0 }, { xyz: [1, 2] }, 7, { edge: "AB" }],
      },
      "cube",
      { plane: "(0,50,0) BF@0.5 c@0" },
    ],
    [{ type: "prism", width: 1, height: 2, length: 3, size: 9 }, "prism", { width: "1", height: "2", length: "3" }],
    [{ type: "pyramid", side: 1, height: 2, width: 9 }, "pyramid", { side: "1", height: "2" }],
    [
      { type: "triangle", sides: [3, 4, 5], angleAt: "B", marks: ["median", "altitude"], base: 1 },
      "triangle",
      { sides: "3 4 5", "angle-at": "B", marks: "median altitude", base: "1" },
    ],
    [
      { type: "circle", radius: 5, center: [1, 2], inscribed: 6, centerLabel: "O", label: "r", fn: "x" },
      "circle",
      { radius: "5", center: "1, 2", inscribed: "6", "center-label": "O", label: "r" },
    ],
    [
      { type: "function", fn: "x^2", xmin: -1, ymax: 1e21, scale: true },
      "function",
      { fn: "x^2", xmin: "-1", ymax: "1e+21", scale: "true" },
    ],
    [
      {
        type: "diagram",
        points: { A: [0, 0], B: [1, 2, 3], C: [5] },
        edges: [["A", "B"], "BC"],
        redArrows: ["A->B"],
        label: "x",
      },
      "diagram",
      { points: "A(0,0) B(1,2)", edges: "AB BC", "red-arrows": "A->B" },
    ],
    [{ type: "diagram", vertices: ["A(0,0)", "B(1,1)"] }, "diagram", { points: "A(0,0),B(1,1)" }],
    [{ type: "diagram", points: { A: 1 }, vertices: "B(1,1)" }, "diagram", {}],
    [{ type: "cube", size: { toString: 5 } }, "cube", { size: "[object Object]" }],
  ])("maps %j", (object, type, params) => {
    const spec = figureJsonToSpec(object as Record<string, unknown>);
    expect(spec?.type).toBe(type);
    expect(entries(spec)).toEqual(params);
  });

  it.each([{}, { type: "" }, { type: "  " }, { type: null }])("refuses %j", (object) => {
    expect(figureJsonToSpec(object)).toBeNull();
  });
});

describe("plane points", () => {
  it.each([
    [
      "AE@0.3 BF@0.7 CG@0.7",
      [
        { kind: "edge", from: "A", to: "E", t: 0.3 },
        { kind: "edge", from: "B", to: "F", t: 0.7 },
        { kind: "edge", from: "C", to: "G", t: 0.7 },
      ],
    ],
    [
      " ,a@0;(0,5e1,-1); sb@1 ,",
      [
        { kind: "corner", corner: "A", t: 0 },
        { kind: "xyz", x: 0, y: 50, z: -1 },
        { kind: "edge", from: "S", to: "B", t: 1 },
      ],
    ],
    ["", []],
  ])("reads %j", (value, points) => {
    expect(parsePlanePoints(value)).toEqual(points);
  });

  it.each([
    "AE@0.5 BF@1.5 CG@0.5",
    "(0, 50, 0) (1,2,3) (4,5,6)",
    "AE@0.5 BF@0.5",
    "A@0.1 B@0.1 C@0.1 D@0.1 A@0.2 B@0.2 C@0.2 D@0.2 A@0.3",
    "AE@.5 BF@0.5 CG@0.5",
    "AE@-0.5 BF@0.5 CG@0.5",
    "AE@0.5 BF@0.5 CG@0.5 x",
    "(1-2,0,0) (1,2,3) (4,5,6)",
    "ABC@0.5 BF@0.5 CG@0.5",
    " ; ",
  ])("refuses %j", (value) => {
    expect(parsePlanePoints(value)).toBeNull();
  });
});

describe("expressions", () => {
  it.each([
    ["2^3^2", 0, 512],
    ["-x^2", 3, -9],
    ["2^-x", 1, 0.5],
    ["log(8,2)", 0, 3],
    ["log(1000)", 0, 3],
    ["ln(e)", 0, 1],
    ["min(x, 1, -4)", 0, -4],
    ["max(x, 1)", 5, 5],
    ["sin(pi/2, 99)", 0, 1],
    ["2e3 + .5", 0, 2000.5],
    ["1 - 2 - 3", 0, -4],
    ["8 / 4 / 2", 0, 1],
    ["SQRT(X) * Abs(-2)", 16, 8],
    ["floor(x) + ceil(x)", 1.5, 3],
    ["exp(0) + cosh(0) + tanh(0) + atan(0)", 0, 2],
    ["--x", 2, 2],
  ])("%s at %d is %d", (text, x, y) => {
    expect(compileExpression(text)!(x)).toBeCloseTo(y, 12);
  });

  it.each([
    ["1/x", 0, Infinity],
    ["sqrt(x)", -1, NaN],
    ["ln(x)", -1, NaN],
  ])("%s at %d is %d without failing", (text, x, y) => {
    expect(compileExpression(text)!(x)).toBe(y);
  });

  it.each([
    "sinx",
    "x_1",
    "2x",
    "2(x+1)",
    "+x",
    "x^",
    "(x",
    "x)",
    "sin x",
    "sin()",
    "foo(x)",
    "2.",
    "x $ 1",
    "pi(2)",
    "",
    "1,2",
    "x" + " ".repeat(400),
  ])("refuses %j", (text) => {
    expect(compileExpression(text)).toBeNull();
  });

  it("accepts 400 characters and refuses 401", () => {
    const inner = "(".repeat(199) + "x" + ")".repeat(199);
    expect(inner.length).toBe(399);
    expect(compileExpression(inner + " ")).not.toBeNull();
    expect(compileExpression(inner + "  ")).toBeNull();
  });
});

describe("diagram points and items", () => {
  it("reads every named point anywhere, the last position of a name winning", () => {
    const { names, at } = readDiagramPoints("A(0,0) then B ( 100 , -2.5 ); 1C(3,4) x_1(1,1) A(5,5) D(1,2,3) E(1e2,3)");
    expect(names).toEqual(["A", "B", "C", "x_1", "A"]);
    expect(Object.fromEntries(at)).toEqual({ A: [5, 5], B: [100, -2.5], C: [3, 4], x_1: [1, 1] });
  });

  it("reads a long run of name characters in one pass", () => {
    expect(readDiagramPoints("a1".repeat(10000)).names).toEqual([]);
  });

  it.each([
    ["AB", { kind: "segment", from: "A", to: "B" }],
    ["ABC", { kind: "segment", from: "AB", to: "C" }],
    ["AB1", { kind: "segment", from: "A", to: "B1" }],
    ["P1Q2", { kind: "segment", from: "P1", to: "Q2" }],
    ["A->B", { kind: "arrow", from: "A", to: "B" }],
    ["A", null],
    ["A1", null],
    ["A->", null],
    ["1A", null],
  ])("reads item %j", (item, expected) => {
    expect(readDiagramItem(item)).toEqual(expected);
  });
});
