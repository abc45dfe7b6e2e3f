// Named points and edge items of a diagram: "A(0,0) B(100, 0)", "AB", "P->Q".

export interface DiagramPoints {
  // Each occurrence in written order; a repeated name appears again.
  names: string[];
  // The last coordinates written for each name.
  at: Map<string, [number, number]>;
}

const TAIL = /\s*\(\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\)/y;
const isLetter = (ch: string) => /[A-Za-z]/.test(ch);
const isNameChar = (ch: string) => /[A-Za-z0-9_]/.test(ch);

// Every "name(x, y)" anywhere in the value; text between them is ignored. One pass: a name always runs to the end
// of its run of name characters, starting at the run's first letter.
export function readDiagramPoints(value: string): DiagramPoints {
  const names: string[] = [];
  const at = new Map<string, [number, number]>();
  let i = 0;
  while (i < value.length) {
    if (!isNameChar(value[i])) {
      i++;
      continue;
    }
    let end = i;
    while (end < value.length && isNameChar(value[end])) end++;
    let start = i;
    while (start < end && !isLetter(value[start])) start++;
    i = end;
    if (start === end) continue;
    TAIL.lastIndex = end;
    const m = TAIL.exec(value);
    if (!m) continue;
    const name = value.slice(start, end);
    names.push(name);
    at.set(name, [Number(m[1]), Number(m[2])]);
    i = TAIL.lastIndex;
  }
  return { names, at };
}

export type DiagramItem = { kind: "segment" | "arrow"; from: string; to: string };

const NAME = /^[A-Za-z][A-Za-z0-9_]*$/;

// "P->Q" is an arrow; "AB" or "P1Q2" a segment, the second name starting at the last letter after the first
// character. Anything else is no item.
export function readDiagramItem(item: string): DiagramItem | null {
  const arrow = item.indexOf("->");
  if (arrow >= 0) {
    const from = item.slice(0, arrow);
    const to = item.slice(arrow + 2);
    return NAME.test(from) && NAME.test(to) ? { kind: "arrow", from, to } : null;
  }
  if (!NAME.test(item)) return null;
  for (let k = item.length - 1; k > 0; k--) {
    if (isLetter(item[k])) return { kind: "segment", from: item.slice(0, k), to: item.slice(k) };
  }
  return null;
}
