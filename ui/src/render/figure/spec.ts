// The two written forms of a figure spec, line form and JSON form, read into one FigureSpec.

export interface FigureSpec {
  // Lower case.
  type: string;
  // Spec keys (lower case, hyphenated) to their text values.
  params: Map<string, string>;
}

// "type: cube" lines; "#" starts a comment line; the last occurrence of a key wins.
export function parseFigureText(text: string): FigureSpec | null {
  let type = "";
  const params = new Map<string, string>();
  for (const raw of text.split("\n")) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    const colon = line.indexOf(":");
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim().toLowerCase();
    const value = line.slice(colon + 1).trim();
    if (key === "") continue;
    if (key === "type") type = value.toLowerCase();
    else params.set(key, value);
  }
  return type === "" ? null : { type, params };
}

type Json = unknown;
type Convert = (value: Json) => string | null;

const isMissing = (value: Json) => value === undefined || value === null || value === "";

/** Arrays nested deeper than this read as empty text: nothing a figure needs goes deeper, and text can go very deep. */
export const JSON_NESTING_LIMIT = 16;

// String() of a parsed JSON value, without calling a "toString" member the text may define.
function jsonText(value: Json, depth = 0): string {
  if (Array.isArray(value)) {
    if (depth >= JSON_NESTING_LIMIT) return "";
    return value.map((item) => (item === null || item === undefined ? "" : jsonText(item, depth + 1))).join(",");
  }
  if (typeof value === "object" && value !== null) return "[object Object]";
  return String(value);
}

const own = (object: object, key: string): boolean => Object.prototype.hasOwnProperty.call(object, key);

const asText: Convert = (value) => jsonText(value);

const asPair: Convert = (value) =>
  Array.isArray(value) && value.length >= 2 ? `${jsonText(value[0])}, ${jsonText(value[1])}` : jsonText(value);

const asWords: Convert = (value) =>
  Array.isArray(value) ? value.map((item) => jsonText(item)).join(" ") : jsonText(value);

const asEdges: Convert = (value) =>
  Array.isArray(value)
    ? value.map((item) => (Array.isArray(item) ? item.map((x) => jsonText(x)).join("") : jsonText(item))).join(" ")
    : jsonText(value);

const isObject = (value: Json): value is Record<string, Json> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const asPlane: Convert = (value) => {
  if (!Array.isArray(value)) return null;
  const points: string[] = [];
  for (const item of value) {
    if (!isObject(item)) continue;
    const present = (v: Json) => v !== undefined && v !== null;
    if (Array.isArray(item.xyz) && item.xyz.length === 3)
      points.push(`(${item.xyz.map((x) => jsonText(x)).join(",")})`);
    else if (present(item.edge) && present(item.t)) points.push(`${jsonText(item.edge)}@${jsonText(item.t)}`);
    else if (present(item.corner) && present(item.t)) points.push(`${jsonText(item.corner)}@${jsonText(item.t)}`);
  }
  return points.length > 0 ? points.join(" ") : null;
};

const asPoints: Convert = (value) => {
  if (!isObject(value)) return jsonText(value);
  const items: string[] = [];
  for (const [name, xy] of Object.entries(value)) {
    if (Array.isArray(xy) && xy.length >= 2) items.push(`${name}(${jsonText(xy[0])},${jsonText(xy[1])})`);
  }
  return items.length > 0 ? items.join(" ") : null;
};

interface Mapping {
  json: string;
  key: string;
  convert: Convert;
}

const m = (json: string, key: string, convert: Convert = asText): Mapping => ({ json, key, convert });

const COMMON: Mapping[] = [
  m("origin", "origin", asPair),
  m("depth", "depth"),
  m("planeFill", "plane-fill"),
  m("planeStroke", "plane-stroke"),
  m("labels", "labels", asWords),
  m("plane", "plane", asPlane),
];

const BY_TYPE: Record<string, Mapping[]> = {
  cube: [m("size", "size")],
  prism: [m("width", "width"), m("height", "height"), m("length", "length")],
  pyramid: [m("side", "side"), m("height", "height")],
  triangle: [
    m("sides", "sides", asWords),
    m("base", "base"),
    m("height", "height"),
    m("angleAt", "angle-at"),
    m("marks", "marks", asWords),
  ],
  circle: [
    m("radius", "radius"),
    m("center", "center", asPair),
    m("inscribed", "inscribed"),
    m("circumscribed", "circumscribed"),
    m("label", "label"),
    m("centerLabel", "center-label"),
  ],
  function: ["fn", "xmin", "xmax", "ymin", "ymax", "scale", "label"].map((k) => m(k, k)),
  diagram: [
    m("edges", "edges", asEdges),
    m("dashed", "dashed", asEdges),
    m("arrows", "arrows", asEdges),
    m("redArrows", "red-arrows", asEdges),
  ],
};

// A parsed JSON object to a FigureSpec; keys outside the mapping have no effect.
export function figureJsonToSpec(object: Record<string, unknown>): FigureSpec | null {
  const field = (key: string): Json => (own(object, key) ? object[key] : undefined);
  const type = isMissing(field("type")) ? "" : jsonText(field("type")).trim().toLowerCase();
  if (type === "") return null;
  const params = new Map<string, string>();
  for (const { json, key, convert } of [...COMMON, ...(own(BY_TYPE, type) ? BY_TYPE[type] : [])]) {
    const value = field(json);
    if (isMissing(value)) continue;
    const text = convert(value);
    if (text !== null) params.set(key, text);
  }
  if (type === "diagram") {
    const points = isMissing(field("points")) ? field("vertices") : field("points");
    if (!isMissing(points)) {
      const text = asPoints(points);
      if (text !== null) params.set("points", text);
    }
  }
  return { type, params };
}
