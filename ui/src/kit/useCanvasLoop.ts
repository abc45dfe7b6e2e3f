import { useEffect, useRef, type RefObject } from "react";

export interface Painter {
  /** Paints one frame; `false` when the picture is at rest and stays as painted until woken again. */
  frame(ctx: CanvasRenderingContext2D, width: number, height: number, time: number): boolean | void;
  /** Least milliseconds between two painted frames (decorative motion, below the display's rate); none: every frame. */
  readonly frameMs?: number;
  /** Calls `wake` whenever what the painter shows may have changed (a picture at rest is painted again). */
  watch?(wake: () => void): () => void;
}

// How much earlier than `frameMs` the next frame is asked for, so that the display frame after it is not missed.
const FRAME_LEAD_MS = 10;

// Sizes the canvas's drawing surface to its box × the device pixel ratio (again whenever the box changes, from a
// resize observer; no layout reads per frame) and paints once per display frame (or per `frameMs`) while the
// painter has something moving to show: a picture at rest costs no frames until the painter's inputs change or the
// box is resized, and a hidden page (minimised window) paints nothing until it is shown again. Torn down and
// started again when one of `restartOn` changes.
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
    let timer: ReturnType<typeof setTimeout> | null = null;
    const hidden = () => document.visibilityState === "hidden";
    const tick = (time: number) => {
      raf = 0;
      if (hidden()) return; // shown again: `visibilitychange` wakes the loop
      if (painter.frame(ctx, box.w, box.h, time) === false) return;
      const gap = painter.frameMs ?? 0;
      if (gap > FRAME_LEAD_MS) {
        timer = setTimeout(() => {
          timer = null;
          if (!raf) raf = requestAnimationFrame(tick);
        }, gap - FRAME_LEAD_MS);
      } else {
        raf = requestAnimationFrame(tick);
      }
    };
    const wake = () => {
      if (!raf && timer === null && !hidden()) raf = requestAnimationFrame(tick);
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
    const unwatch = painter.watch?.(wake);
    document.addEventListener("visibilitychange", wake);
    wake();
    return () => {
      cancelAnimationFrame(raf);
      if (timer !== null) clearTimeout(timer);
      observer?.disconnect();
      unwatch?.();
      document.removeEventListener("visibilitychange", wake);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, restartOn);
  return ref;
}
