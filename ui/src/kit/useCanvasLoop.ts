import { useEffect, useRef, type RefObject } from "react";

export interface Painter {
  /** Paints one frame; `false` when the picture is at rest and stays as painted until `restartOn` changes. */
  frame(ctx: CanvasRenderingContext2D, width: number, height: number, time: number): boolean | void;
}

// Sizes the canvas's drawing surface to its box × the device pixel ratio (again whenever the box changes, from a
// resize observer; no layout reads per frame) and paints once per display frame while the painter has something
// moving to show: a picture at rest costs no frames (only a resize paints it again). Torn down and started again
// when one of `restartOn` changes.
export function useCanvasLoop(painter: Painter, restartOn: unknown[]): RefObject<HTMLCanvasElement> {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext?.("2d") ?? null;
    if (!canvas || !ctx) return;
    const box = { w: 0, h: 0 };
    const resize = (w: number, h: number) => {
      const dpr = window.devicePixelRatio || 1;
      box.w = w;
      box.h = h;
      canvas.width = Math.max(1, Math.floor(w * dpr));
      canvas.height = Math.max(1, Math.floor(h * dpr));
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    };
    const first = canvas.getBoundingClientRect();
    resize(first.width, first.height);
    let raf = 0;
    const tick = (time: number) => {
      raf = 0;
      if (painter.frame(ctx, box.w, box.h, time) !== false) raf = requestAnimationFrame(tick);
    };
    const wake = () => {
      if (!raf) raf = requestAnimationFrame(tick);
    };
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver !== "undefined") {
      observer = new ResizeObserver((entries) => {
        const r = entries[entries.length - 1].contentRect;
        if (r.width !== box.w || r.height !== box.h) {
          resize(r.width, r.height);
          wake(); // a new drawing surface starts blank
        }
      });
      observer.observe(canvas);
    }
    wake();
    return () => {
      cancelAnimationFrame(raf);
      observer?.disconnect();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, restartOn);
  return ref;
}
