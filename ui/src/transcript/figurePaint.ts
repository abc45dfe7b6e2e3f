// Painting the figure placeholders: each canvas draws its SVG once, as an image, at the screen's pixel density.
// A watcher on the transcript container paints the canvases added to it, at most one pass per frame. Before a save,
// painted canvases become PNG images so the saved page keeps its figures.
import type { FrameClock } from "./frameClock";
import { wellFormed } from "../render/escape";

export interface PaintEnv {
  /** Loads an image from a URL; rejects when it does not load. */
  loadImage(url: string): Promise<CanvasImageSource>;
  pixelRatio(): number;
}

export const browserPaintEnv: PaintEnv = {
  loadImage: (url) =>
    new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error("The drawing does not load as an image"));
      img.src = url;
    }),
  pixelRatio: () => window.devicePixelRatio,
};

const CANVAS_SELECTOR = "canvas.figure-canvas";

function markPainted(canvas: HTMLCanvasElement, tried: boolean): void {
  if (tried) canvas.classList.add("figure-canvas--painted");
  canvas.setAttribute("data-painted", "1");
  canvas.removeAttribute("data-svg");
}

/** Paints one placeholder; resolves when it is painted or given up. */
export function paintFigureCanvas(canvas: HTMLCanvasElement, env: PaintEnv = browserPaintEnv): Promise<void> {
  const encoded = canvas.getAttribute("data-svg");
  let svg: string;
  try {
    if (encoded === null) throw new Error("no drawing");
    svg = decodeURIComponent(encoded);
  } catch {
    canvas.setAttribute("data-painted", "1");
    return Promise.resolve();
  }
  return env.loadImage("data:image/svg+xml;charset=utf-8," + encodeURIComponent(wellFormed(svg))).then(
    (image) => {
      const r = env.pixelRatio() || 1;
      const w = canvas.clientWidth || 400;
      const h = canvas.clientHeight || w;
      canvas.width = Math.max(1, Math.round(w * r));
      canvas.height = Math.max(1, Math.round(h * r));
      try {
        const ctx = canvas.getContext("2d");
        ctx?.scale(r, r);
        ctx?.drawImage(image, 0, 0, w, h);
      } catch {
        // The canvas stays blank inside its border.
      }
      markPainted(canvas, true);
    },
    () => markPainted(canvas, true),
  );
}

/** Paints every placeholder under `root` that is not painted yet. */
export function paintFigureCanvases(root: ParentNode, env: PaintEnv = browserPaintEnv): void {
  if (typeof root.querySelectorAll !== "function") return;
  for (const canvas of root.querySelectorAll<HTMLCanvasElement>(`${CANVAS_SELECTOR}:not([data-painted])`)) {
    void paintFigureCanvas(canvas, env);
  }
}

/** Watches one container and paints the placeholders added to it; each canvas is painted once. */
export class FigureWatcher {
  /** Paint passes run so far. */
  passes = 0;
  private readonly pending = new Set<HTMLCanvasElement>();
  private readonly seen = new WeakSet<HTMLCanvasElement>();
  private frame: number | null = null;
  private readonly observer: MutationObserver | null;

  constructor(
    root: Element,
    private readonly frames: FrameClock,
    private readonly env: PaintEnv = browserPaintEnv,
  ) {
    this.observer = typeof MutationObserver === "function" ? new MutationObserver((r) => this.onMutations(r)) : null;
    if (!this.observer) return;
    this.observer.observe(root, { childList: true, subtree: true });
    this.collect(root);
    this.schedule();
  }

  dispose(): void {
    this.observer?.disconnect();
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
    this.pending.clear();
  }

  private collect(node: Node): void {
    if (!(node instanceof Element)) return;
    if (node.matches(CANVAS_SELECTOR)) this.pending.add(node as HTMLCanvasElement);
    // Most added nodes are line breaks and text; only elements with children can hold a canvas.
    else if (node.firstElementChild) {
      for (const canvas of node.querySelectorAll<HTMLCanvasElement>(CANVAS_SELECTOR)) this.pending.add(canvas);
    }
  }

  private onMutations(records: MutationRecord[]): void {
    for (const record of records) record.addedNodes.forEach((n) => this.collect(n));
    this.schedule();
  }

  private schedule(): void {
    if (this.frame !== null || this.pending.size === 0) return;
    this.frame = this.frames.request(() => this.pass());
  }

  private pass(): void {
    this.frame = null;
    this.passes++;
    const canvases = [...this.pending];
    this.pending.clear();
    for (const canvas of canvases) {
      if (this.seen.has(canvas) || !canvas.isConnected || canvas.hasAttribute("data-painted")) continue;
      this.seen.add(canvas);
      void paintFigureCanvas(canvas, this.env);
    }
  }
}

/** Replaces every painted canvas under `root` by a PNG image of it; unpainted and failing canvases stay. */
export function figureCanvasesToImages(root: ParentNode): void {
  if (typeof root.querySelectorAll !== "function") return;
  for (const canvas of root.querySelectorAll<HTMLCanvasElement>(`${CANVAS_SELECTOR}.figure-canvas--painted`)) {
    let url: string;
    try {
      url = canvas.toDataURL("image/png");
    } catch {
      continue;
    }
    if (typeof url !== "string" || !url.startsWith("data:image/png")) continue;
    const img = canvas.ownerDocument.createElement("img");
    img.className = "figure-canvas-img";
    img.src = url;
    img.style.maxWidth = "100%";
    img.style.height = "auto";
    canvas.replaceWith(img);
  }
}
