// Points of a section plane: "(x,y,z)", "AE@0.25" (on an edge), "A@0.25" (on a corner's vertical edge).

export type PlanePoint =
  | { kind: "xyz"; x: number; y: number; z: number }
  | { kind: "edge"; from: string; to: string; t: number }
  | { kind: "corner"; corner: string; t: number };

export const MIN_PLANE_POINTS = 3;
export const MAX_PLANE_POINTS = 8;

const COORD = "([0-9+\\-.eE]+)";
const XYZ = new RegExp(`\\(${COORD},${COORD},${COORD}\\)`, "y");
const EDGE = /([A-Za-z])([A-Za-z])@(\d+(?:\.\d+)?)/y;
const CORNER = /([A-Za-z])@(\d+(?:\.\d+)?)/y;
const SEPARATORS = /[,;\s]*/y;

function fraction(text: string): number | null {
  const t = Number(text);
  return t >= 0 && t <= 1 ? t : null;
}

// An empty value means no section (an empty list); an invalid one gives null.
export function parsePlanePoints(value: string): PlanePoint[] | null {
  const points: PlanePoint[] = [];
  let i = 0;
  const at = (re: RegExp): RegExpExecArray | null => {
    re.lastIndex = i;
    const m = re.exec(value);
    if (m) i = re.lastIndex;
    return m;
  };
  at(SEPARATORS);
  while (i < value.length) {
    let m: RegExpExecArray | null;
    if ((m = at(XYZ))) {
      const [x, y, z] = [m[1], m[2], m[3]].map(Number);
      if (![x, y, z].every(Number.isFinite)) return null;
      points.push({ kind: "xyz", x, y, z });
    } else if ((m = at(EDGE))) {
      const t = fraction(m[3]);
      if (t === null) return null;
      points.push({ kind: "edge", from: m[1].toUpperCase(), to: m[2].toUpperCase(), t });
    } else if ((m = at(CORNER))) {
      const t = fraction(m[2]);
      if (t === null) return null;
      points.push({ kind: "corner", corner: m[1].toUpperCase(), t });
    } else {
      return null;
    }
    if (points.length > MAX_PLANE_POINTS) return null;
    at(SEPARATORS);
  }
  if (points.length === 0 && value.trim() === "") return [];
  return points.length >= MIN_PLANE_POINTS ? points : null;
}
