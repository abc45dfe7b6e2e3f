import { afterEach, describe, expect, it, vi } from "vitest";
import { FigureWatcher, figureCanvasesToImages, paintFigureCanvas, type PaintEnv } from "./figurePaint";
import { ManualFrames } from "./testFrames";

interface DrawLog {
  scale: [number, number][];
  draw: number[][];
}

// A canvas with a client size and a 2-D context that records what is drawn.
function canvas(svg: string | null, width = 0, height = 0): { el: HTMLCanvasElement; log: DrawLog } {
  const el = document.createElement("canvas");
  el.className = "figure-canvas";
  if (svg !== null) el.setAttribute("data-svg", svg);
  Object.defineProperty(el, "clientWidth", { value: width });
  Object.defineProperty(el, "clientHeight", { value: height });
  const log: DrawLog = { scale: [], draw: [] };
  const ctx = {
    scale: (x: number, y: number) => log.scale.push([x, y]),
    drawImage: (_: unknown, ...a: number[]) => log.draw.push(a),
  };
  el.getContext = (() => ctx) as unknown as HTMLCanvasElement["getContext"];
  return { el, log };
}

const env = (ratio: number, loads = true): PaintEnv & { urls: string[] } => {
  const urls: string[] = [];
  return {
    urls,
    pixelRatio: () => ratio,
    loadImage: (url) => {
      urls.push(url);
      return loads ? Promise.resolve({} as CanvasImageSource) : Promise.reject(new Error("no"));
    },
  };
};

afterEach(() => document.body.replaceChildren());

describe("paintFigureCanvas", () => {
  it.each([
    // ratio, client size, pixel size, drawn size
    [2, [558, 404], [1116, 808], [558, 404]],
    [1, [558, 404], [558, 404], [558, 404]],
    [0, [300, 0], [300, 300], [300, 300]],
    [1.5, [0, 0], [600, 600], [400, 400]],
    [0.001, [10, 10], [1, 1], [10, 10]],
  ])("at ratio %d, %j CSS pixels → %j pixels", async (ratio, [w, h], pixels, drawn) => {
    const { el, log } = canvas(encodeURIComponent("<svg/>"), w, h);
    await paintFigureCanvas(el, env(ratio));
    expect([el.width, el.height]).toEqual(pixels);
    expect(log.scale).toEqual([[ratio || 1, ratio || 1]]);
    expect(log.draw).toEqual([[0, 0, ...drawn]]);
    expect(el.classList.contains("figure-canvas--painted")).toBe(true);
    expect(el.getAttribute("data-painted")).toBe("1");
    expect(el.hasAttribute("data-svg")).toBe(false);
  });

  it("loads the drawing from an encoded data URL", async () => {
    const e = env(1);
    await paintFigureCanvas(canvas(encodeURIComponent('<svg a="#"/>')).el, e);
    expect(e.urls).toEqual(["data:image/svg+xml;charset=utf-8,%3Csvg%20a%3D%22%23%22%2F%3E"]);
  });

  it("gives up on a drawing that does not load, and on placeholders without a usable drawing", async () => {
    const failing = canvas("%3Csvg%2F%3E", 100, 100);
    await paintFigureCanvas(failing.el, env(1, false));
    expect(failing.log.draw).toEqual([]);
    expect(failing.el.className).toBe("figure-canvas figure-canvas--painted");
    for (const bad of [null, "%E0%A4%A"]) {
      const e = env(1);
      const { el } = canvas(bad);
      await paintFigureCanvas(el, e);
      expect(e.urls).toEqual([]);
      expect(el.getAttribute("data-painted")).toBe("1");
      expect(el.classList.contains("figure-canvas--painted")).toBe(false);
    }
  });
});

describe("FigureWatcher", () => {
  it("paints each added canvas once, in one pass per frame, however many mutations arrive", async () => {
    const root = document.body.appendChild(document.createElement("div"));
    const frames = new ManualFrames();
    const e = env(1);
    const watcher = new FigureWatcher(root, frames, e);
    const a = canvas("%3Csvg%2F%3E", 10, 10).el;
    const wrap = document.createElement("div");
    wrap.append(canvas("%3Csvg%2F%3E", 10, 10).el);
    root.append(a);
    root.append(wrap);
    for (let i = 0; i < 50; ++i) root.append(document.createElement("br"));
    await Promise.resolve();
    expect(frames.pending()).toBe(1);
    frames.step(16);
    await Promise.resolve();
    expect(e.urls.length).toBe(2);
    expect(watcher.passes).toBe(1);
    // Lines and text alone schedule no pass; a canvas moved back in (Undo) is not painted again.
    root.append(document.createElement("br"), "text");
    a.remove();
    await Promise.resolve();
    expect(frames.pending()).toBe(0);
    root.append(a);
    await Promise.resolve();
    frames.step(32);
    await Promise.resolve();
    expect(e.urls.length).toBe(2);
    watcher.dispose();
  });
});

describe("figureCanvasesToImages", () => {
  it("replaces painted canvases by PNG images, leaving unpainted and failing ones", () => {
    const root = document.createElement("div");
    const painted = canvas(null).el;
    painted.classList.add("figure-canvas--painted");
    painted.toDataURL = () => "data:image/png;base64,AAAA";
    const failing = canvas(null).el;
    failing.classList.add("figure-canvas--painted");
    failing.toDataURL = () => {
      throw new DOMException("tainted", "SecurityError");
    };
    const empty = canvas(null).el;
    empty.classList.add("figure-canvas--painted");
    empty.toDataURL = () => "data:,";
    const unpainted = canvas("%3Csvg%2F%3E").el;
    unpainted.toDataURL = vi.fn(() => "data:image/png;base64,BBBB");
    root.append(painted, failing, empty, unpainted);
    figureCanvasesToImages(root);
    expect([...root.children].map((c) => c.tagName)).toEqual(["IMG", "CANVAS", "CANVAS", "CANVAS"]);
    const img = root.firstElementChild as HTMLImageElement;
    expect(img.outerHTML).toBe(
      '<img class="figure-canvas-img" src="data:image/png;base64,AAAA" style="max-width: 100%; height: auto;">',
    );
    expect(unpainted.toDataURL).not.toHaveBeenCalled();
  });
});
