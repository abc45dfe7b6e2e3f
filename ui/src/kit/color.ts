// Colour and shape helpers of the level canvases.

const HEX6 = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i;

function channels(hex: string): [number, number, number] {
  const m = HEX6.exec(hex.trim());
  if (!m) return [0, 0, 0];
  return [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)];
}

// A six-digit hex colour made lighter: round(2.55 × amount) added to each channel, capped at 255.
export function lightenColor(hex: string, amount: number): string {
  const add = Math.round(2.55 * amount);
  const [r, g, b] = channels(hex).map((c) => Math.min(255, Math.max(0, c + add)));
  return `rgb(${r}, ${g}, ${b})`;
}

// The colour with an alpha suffix of two lower-case hex digits ("#3b82f6" at 0.6 → "#3b82f699").
export function withAlpha(hex: string, alpha: number): string {
  const a = Math.min(255, Math.max(0, Math.round(alpha * 255)));
  return hex + a.toString(16).padStart(2, "0");
}

// Fills a bar with rounded corners; a bar lower than two radii becomes the ellipse inscribed in it.
export function fillRoundedBar(
  ctx: CanvasRenderingContext2D,
  x: number,
  y: number,
  w: number,
  h: number,
  r: number,
): void {
  ctx.beginPath();
  if (h < 2 * r) {
    ctx.ellipse(x + w / 2, y + h / 2, Math.max(0, w / 2), Math.max(0, h / 2), 0, 0, Math.PI * 2);
  } else {
    const rr = Math.min(r, w / 2);
    ctx.moveTo(x + rr, y);
    ctx.arcTo(x + w, y, x + w, y + h, rr);
    ctx.arcTo(x + w, y + h, x, y + h, rr);
    ctx.arcTo(x, y + h, x, y, rr);
    ctx.arcTo(x, y, x + w, y, rr);
    ctx.closePath();
  }
  ctx.fill();
}
