// Compiles a figure spec, in line or JSON form, into SVG markup or a one-line message that names the fix.
import { drawCircle } from "./circle";
import { drawDiagram } from "./diagram";
import { drawFunctionPlot } from "./functionPlot";
import { readNumber, readPair } from "./readers";
import { drawBox, drawPyramid, type SolidDrawing, type SolidOptions } from "./solids";
import { figureJsonToSpec, parseFigureText, type FigureSpec } from "./spec";
import { drawTriangle } from "./triangle";

export const FIGURE_SPEC_LIMIT = 20000;

export type FigureResult = { ok: true; svg: string } | { ok: false; message: string };

export const FIGURE_MESSAGES = {
  empty: "Spec too long or empty.",
  badJson: "Figure block is invalid JSON (check commas, brackets, quotes).",
  jsonArray: "JSON figure must be an object {type, ...}, not an array.",
  jsonType: 'JSON figure must be an object with a valid "type" field.',
  noType: 'Spec has no valid "type: ..." line.',
  depth: "depth must be in range (0, 1.5].",
  cubeSize: "size must be a positive number.",
  prismSize: "width/height/length must be positive numbers.",
  pyramidSize: "side/height must be a positive number.",
  unsupported: (type: string) => `Figure type "${type}" is not supported.`,
  unexpected: "Unspecified error while constructing the figure.",
  emptyOrLarge: "Figure generated is empty or too large.",
};

const fail = (message: string): FigureResult => ({ ok: false, message });

function readSpec(text: string): FigureSpec | FigureResult {
  const trimmed = text.trim();
  if (!trimmed.startsWith("{") && !trimmed.startsWith("["))
    return parseFigureText(text) ?? fail(FIGURE_MESSAGES.noType);
  let parsed: unknown;
  try {
    parsed = JSON.parse(trimmed);
  } catch {
    return fail(FIGURE_MESSAGES.badJson);
  }
  if (Array.isArray(parsed)) return fail(FIGURE_MESSAGES.jsonArray);
  const spec =
    typeof parsed === "object" && parsed !== null ? figureJsonToSpec(parsed as Record<string, unknown>) : null;
  return spec ?? fail(FIGURE_MESSAGES.jsonType);
}

function drawSolid(spec: FigureSpec, options: SolidOptions): SolidDrawing {
  const refuse = (message: string): SolidDrawing => ({ message });
  const number = (key: string, fallback: number) => readNumber(spec.params.get(key), fallback);
  switch (spec.type) {
    case "cube": {
      const size = number("size", 100);
      return size > 0 ? drawBox(size, size, size, options) : refuse(FIGURE_MESSAGES.cubeSize);
    }
    case "prism": {
      const [w, h, l] = [number("width", 120), number("height", 90), number("length", 120)];
      return w > 0 && h > 0 && l > 0 ? drawBox(w, h, l, options) : refuse(FIGURE_MESSAGES.prismSize);
    }
    case "pyramid": {
      const [side, height] = [number("side", 120), number("height", 150)];
      return side > 0 && height > 0 ? drawPyramid(side, height, options) : refuse(FIGURE_MESSAGES.pyramidSize);
    }
  }
  return refuse(FIGURE_MESSAGES.unsupported(spec.type));
}

const PLANE_FIGURES: Record<string, (spec: FigureSpec) => string | null> = {
  triangle: drawTriangle,
  circle: drawCircle,
  function: drawFunctionPlot,
  diagram: drawDiagram,
};

function compile(text: string): FigureResult {
  try {
    return compileSpec(text);
  } catch {
    return fail(FIGURE_MESSAGES.unexpected);
  }
}

function compileSpec(text: string): FigureResult {
  if (typeof text !== "string" || text.trim() === "" || text.length > FIGURE_SPEC_LIMIT)
    return fail(FIGURE_MESSAGES.empty);
  const spec = readSpec(text);
  if ("ok" in spec) return spec;
  const depth = readNumber(spec.params.get("depth"), 0.5);
  if (!(depth > 0 && depth <= 1.5)) return fail(FIGURE_MESSAGES.depth);
  const options: SolidOptions = {
    origin: readPair(spec.params.get("origin"), [160, 240]),
    depth,
    plane: spec.params.get("plane") ?? "",
    labels: spec.params.get("labels") ?? "all",
    planeFill: spec.params.get("plane-fill") ?? "rgba(147,112,219,0.45)",
    planeStroke: spec.params.get("plane-stroke") ?? "#5b21b6",
  };
  let drawing: SolidDrawing;
  try {
    // Own names only: a type such as "constructor" must not reach the object's inherited members.
    const plane = Object.hasOwn(PLANE_FIGURES, spec.type) ? PLANE_FIGURES[spec.type] : undefined;
    drawing = plane ? { svg: plane(spec) } : drawSolid(spec, options);
  } catch {
    return fail(FIGURE_MESSAGES.unexpected);
  }
  if ("message" in drawing) return fail(drawing.message);
  return typeof drawing.svg === "string" && drawing.svg !== ""
    ? { ok: true, svg: drawing.svg }
    : fail(FIGURE_MESSAGES.emptyOrLarge);
}

// Pure: the same text always gives the same result.
export class FigureSpecRenderer {
  render(text: string): FigureResult {
    return compile(text);
  }
}

export function renderFigureSpec(text: string): FigureResult {
  return compile(text);
}
