// Writes a figure's SVG markup element by element and fits the view box to everything drawn.

export const FIGURE_MARKUP_LIMIT = 20000;
const FIT_MARGIN = 26;
const DEFAULT_VIEWBOX = "0 0 400 300";

// The plain decimal digits of a finite number's shortest form, as [sign, integer digits, fraction digits].
function decimalParts(n: number): [boolean, string, string] {
  const negative = n < 0;
  const [mantissa, exp] = String(Math.abs(n)).split("e");
  const [int, frac = ""] = mantissa.split(".");
  const shift = exp === undefined ? 0 : Number(exp);
  let digits = int + frac;
  let point = int.length + shift;
  if (point < 0) {
    digits = "0".repeat(-point) + digits;
    point = 0;
  }
  if (point > digits.length) digits += "0".repeat(point - digits.length);
  return [negative, digits.slice(0, point) || "0", digits.slice(point)];
}

// Two decimals, half-way values rounded upward on the decimal value (12.345 gives 12.35, -3.245 gives -3.24).
export function formatNumber(n: number): string {
  if (!Number.isFinite(n)) return "0";
  const [negative, int, frac] = decimalParts(n);
  if (frac.length <= 2) return Object.is(n, -0) ? "0" : String(n);
  let hundredths = BigInt(int + frac.slice(0, 2));
  const rest = frac.slice(2);
  const half = rest[0] === "5" && /^0*$/.test(rest.slice(1));
  const aboveHalf = rest[0] > "5" || (rest[0] === "5" && !half);
  // Away from zero when beyond half; on exactly half, upward: away from zero for positives only.
  if (aboveHalf || (half && !negative)) hundredths += 1n;
  const value = Number(hundredths) / 100;
  const result = negative ? -value : value;
  return result === 0 ? "0" : String(result);
}

// Attribute values and text contents; the double quote only matters inside attributes but is harmless in text.
export function escapeMarkup(text: string, inAttribute = true): string {
  const s = text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  return inAttribute ? s.replace(/"/g, "&quot;") : s;
}

export type Point = readonly [number, number];
type Attr = readonly [string, string | number | undefined | null];

export interface TextStyle {
  size?: number;
  fill?: string;
  anchor?: "start" | "middle" | "end";
  bold?: boolean;
}

export class SvgBuilder {
  readonly parts: string[] = [];
  x0 = Infinity;
  y0 = Infinity;
  x1 = -Infinity;
  y1 = -Infinity;
  private length = 0;

  // Characters written so far; drawings with unbounded repetition stop once the figure cannot fit.
  get markupLength(): number {
    return this.length;
  }

  get full(): boolean {
    return this.length > FIGURE_MARKUP_LIMIT;
  }

  note(x: number, y: number, dx = 0, dy = 0): void {
    if (!Number.isFinite(x) || !Number.isFinite(y)) return;
    this.x0 = Math.min(this.x0, x - dx);
    this.x1 = Math.max(this.x1, x + dx);
    this.y0 = Math.min(this.y0, y - dy);
    this.y1 = Math.max(this.y1, y + dy);
  }

  attr(pairs: readonly Attr[]): string {
    let out = "";
    for (const [name, value] of pairs) {
      if (value === undefined || value === null || value === "") continue;
      out += ` ${name}="${escapeMarkup(String(value))}"`;
    }
    return out;
  }

  private push(element: string): void {
    this.parts.push(element);
    this.length += element.length + 1;
  }

  line(x1: number, y1: number, x2: number, y2: number, stroke = "#333", width = 2, dash?: string): void {
    const f = formatNumber;
    this.push(
      `<line${this.attr([
        ["x1", f(x1)],
        ["y1", f(y1)],
        ["x2", f(x2)],
        ["y2", f(y2)],
        ["stroke", stroke],
        ["stroke-width", f(width)],
        ["stroke-dasharray", dash],
      ])}/>`,
    );
    this.note(x1, y1, width / 2, width / 2);
    this.note(x2, y2, width / 2, width / 2);
  }

  circle(cx: number, cy: number, r: number, fill = "none", stroke = "#333", width = 2): void {
    const f = formatNumber;
    this.push(
      `<circle${this.attr([
        ["cx", f(cx)],
        ["cy", f(cy)],
        ["r", f(r)],
        ["fill", fill],
        ["stroke", stroke],
        ["stroke-width", f(width)],
      ])}/>`,
    );
    this.note(cx, cy, r, r);
  }

  private pointsText(points: readonly Point[]): string {
    return points.map(([x, y]) => `${formatNumber(x)},${formatNumber(y)}`).join(" ");
  }

  polygon(points: readonly Point[], fill = "none", stroke = "#333", width = 2, dash?: string): void {
    if (points.length < 3) return;
    this.push(
      `<polygon${this.attr([
        ["points", this.pointsText(points)],
        ["fill", fill],
        ["stroke", stroke],
        ["stroke-width", formatNumber(width)],
        ["stroke-dasharray", dash],
      ])}/>`,
    );
    for (const [x, y] of points) this.note(x, y);
  }

  polyline(points: readonly Point[], stroke = "#2563eb", width = 2.5, dash?: string): void {
    if (points.length < 2) return;
    this.push(
      `<polyline${this.attr([
        ["points", this.pointsText(points)],
        ["fill", "none"],
        ["stroke", stroke],
        ["stroke-width", formatNumber(width)],
        ["stroke-dasharray", dash],
      ])}/>`,
    );
    for (const [x, y] of points) this.note(x, y);
  }

  // Angles in degrees in drawing coordinates (clockwise on screen).
  arc(cx: number, cy: number, r: number, from: number, to: number, stroke = "#333", width = 1.5): void {
    const f = formatNumber;
    const rad = Math.PI / 180;
    const sx = cx + r * Math.cos(from * rad);
    const sy = cy + r * Math.sin(from * rad);
    const ex = cx + r * Math.cos(to * rad);
    const ey = cy + r * Math.sin(to * rad);
    const large = Math.abs(to - from) > 180 ? 1 : 0;
    const d = `M${f(sx)} ${f(sy)} A${f(r)} ${f(r)} 0 ${large} 1 ${f(ex)} ${f(ey)}`;
    this.push(
      `<path${this.attr([
        ["d", d],
        ["fill", "none"],
        ["stroke", stroke],
        ["stroke-width", f(width)],
      ])}/>`,
    );
    this.note(cx, cy, r, r);
  }

  text(x: number, y: number, text: string, style: TextStyle = {}): void {
    if (text === "") return;
    const { size = 16, fill = "#1f2937", anchor = "middle", bold = false } = style;
    const f = formatNumber;
    this.push(
      `<text${this.attr([
        ["x", f(x)],
        ["y", f(y)],
        ["font-size", f(size)],
        ["text-anchor", anchor],
        ["fill", fill],
        ["font-weight", bold ? "bold" : undefined],
      ])}>${escapeMarkup(text, false)}</text>`,
    );
    const hw = (size * 0.62 * text.length) / 2;
    const cx = anchor === "end" ? x - hw : anchor === "start" ? x + hw : x;
    this.note(cx, y, hw, size * 0.7);
  }

  viewBox(): string {
    if (!(this.x0 <= this.x1 && this.y0 <= this.y1)) return DEFAULT_VIEWBOX;
    const w = Math.ceil(this.x1 - this.x0 + 2 * FIT_MARGIN);
    const h = Math.ceil(this.y1 - this.y0 + 2 * FIT_MARGIN);
    if (!(w > 0 && h > 0) || !Number.isFinite(w) || !Number.isFinite(h)) return DEFAULT_VIEWBOX;
    return `${Math.floor(this.x0 - FIT_MARGIN)} ${Math.floor(this.y0 - FIT_MARGIN)} ${w} ${h}`;
  }

  // The whole document, or null when it is over the limit.
  svg(): string | null {
    const doc = `<svg viewBox="${this.viewBox()}" xmlns="http://www.w3.org/2000/svg">\n${this.parts.join("\n")}\n</svg>`;
    return doc.length > FIGURE_MARKUP_LIMIT ? null : doc;
  }
}
