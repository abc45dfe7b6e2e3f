// Readers that turn a figure spec's text values into numbers and lists, each with the caller's default.

const DECIMAL = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/;

// The leading decimal number of a text, or NaN.
export function readDecimal(text: string): number {
  const m = DECIMAL.exec(text);
  return m ? Number(m[0]) : NaN;
}

// Tolerant number reading: "100px" is 100, "1,5" is 1.5; anything without a finite number gives the default.
export function readNumber(value: string | undefined, fallback: number): number {
  if (value === undefined) return fallback;
  let cleaned = "";
  for (const ch of value.replace(/,/g, ".")) {
    if (ch >= "+" && ch <= "e") cleaned += ch;
  }
  const n = readDecimal(cleaned);
  return Number.isFinite(n) ? n : fallback;
}

// Items separated by whitespace, commas or semicolons.
export function readList(value: string | undefined): string[] {
  return (value ?? "").split(/[\s,;]+/).filter((item) => item !== "");
}

// The first place where two plain numbers stand separated by a comma: "(160, 240)" or "160,240".
export function readPair(value: string | undefined, fallback: readonly [number, number]): [number, number] {
  const text = value ?? "";
  const pair = /(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)/y;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    const startsNumber = (ch >= "0" && ch <= "9") || (ch === "-" && text[i + 1] >= "0" && text[i + 1] <= "9");
    if (!startsNumber) continue;
    pair.lastIndex = i;
    const m = pair.exec(text);
    if (m) return [Number(m[1]), Number(m[2])];
    // Every later start inside the same run of digits ends the first number at the same place, and fails alike.
    if (ch === "-") i++;
    while (i + 1 < text.length && text[i + 1] >= "0" && text[i + 1] <= "9") i++;
  }
  return [fallback[0], fallback[1]];
}

// Whole numbers only: optional sign and digits after leading whitespace; anything else is no number.
export function readInteger(value: string | undefined): number | null {
  const m = /^\s*([+-]?\d+)$/.exec(value ?? "");
  return m ? Number(m[1]) : null;
}
