// Checks of the transcript that need the real web engine (layout, canvas, images, frames). Built as one script that
// the window tests inject into the shipped page; each check answers JSON-able facts for the test to judge.
import formulaCss from "../render/formula/formula.css?inline";
import { figureCanvasesToImages } from "../transcript/figurePaint";
import { renderTranscript } from "../transcript/renderers";
import transcriptCss from "../transcript/transcript.css?inline";
import { TranscriptView, type TranscriptModes } from "../transcript/transcriptView";
import { lessonEvents, type LessonEvent } from "./lesson";
import { markupFaults } from "./markupProperty";
import { fuzzTexts } from "./fuzzTexts";

const frame = () => new Promise<number>((r) => requestAnimationFrame(r));

function stage(width: number): HTMLElement {
  if (!document.getElementById("transcript-check-style")) {
    const style = document.head.appendChild(document.createElement("style"));
    style.id = "transcript-check-style";
    style.textContent = transcriptCss + formulaCss;
  }
  document.querySelector(".transcript-check")?.remove();
  const container = document.body.appendChild(document.createElement("div"));
  container.className = "transcript-check";
  container.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:600px;overflow-y:auto;background:#fff;z-index:9`;
  return container;
}

function newView(container: HTMLElement, modes: TranscriptModes, render = renderTranscript) {
  return new TranscriptView(container, { modes: () => modes, render, trace: () => {} });
}

async function until(test: () => boolean, frames = 300): Promise<boolean> {
  for (let i = 0; i < frames; ++i) {
    if (test()) return true;
    await frame();
  }
  return test();
}

const SQUARE =
  '```svg\n<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 560 406">' +
  '<rect x="0" y="0" width="560" height="406" fill="#ff0000"/></svg>\n```';

/**
 * A figure painted by the view: its client size, pixel size, the device pixel ratio and a pixel of it. The page's
 * boxes include their borders, so a 560 by 406 canvas has a client area of 558 by 404.
 */
async function paint() {
  const container = stage(560);
  const view = newView(container, { appMode: "translate", tutorMode: "talk" });
  view.onTranscriptText(SQUARE);
  view.onEngineIdle();
  const canvas = container.querySelector("canvas")!;
  const painted = await until(() => canvas.hasAttribute("data-painted"));
  const pixel = Array.from(canvas.getContext("2d")!.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data);
  const result = {
    painted,
    ratio: window.devicePixelRatio,
    client: [canvas.clientWidth, canvas.clientHeight],
    pixels: [canvas.width, canvas.height],
    pixel,
    classes: canvas.className,
  };
  figureCanvasesToImages(container);
  const img = container.querySelector<HTMLImageElement>("img.figure-canvas-img");
  const png = img
    ? await new Promise<number[]>((resolve) => {
        const probe = new Image();
        probe.onload = () => resolve([probe.naturalWidth, probe.naturalHeight]);
        probe.onerror = () => resolve([]);
        probe.src = img.src;
      })
    : [];
  view.dispose();
  container.remove();
  return { ...result, exported: img?.src.startsWith("data:image/png;base64,") ?? false, png };
}

/** Rendered markup of many generated texts, with the faults found and the slowest render in ms. */
function fuzz(runs: number, seed: number) {
  const faults: { text: string; faults: string[] }[] = [];
  let slowest = 0;
  for (const text of fuzzTexts(runs, seed)) {
    const start = performance.now();
    const html = renderTranscript(text);
    slowest = Math.max(slowest, performance.now() - start);
    const found = markupFaults(html);
    if (found.length > 0 && faults.length < 5) faults.push({ text, faults: found });
  }
  return { faults, slowest, pwned: (window as unknown as { __pwned?: unknown }).__pwned ?? null };
}

interface FrameRecord {
  events: number;
  touched: number;
  renders: number;
  passes: number;
  work: number;
}

/** Replays a lesson through a view on the real frame clock and counts what each frame did. */
async function replay(sentences: number, mode: "translate" | "talk", extraItems: number) {
  const container = stage(480);
  const modes: TranscriptModes =
    mode === "talk" ? { appMode: "agent", tutorMode: "talk" } : { appMode: "translate", tutorMode: "talk" };
  // Item renders as the view counts them: one per finished reveal and one per spoken delta (each renders only the
  // part of the item that can still change).
  const view = newView(container, modes);
  const renders = () => view.renders;
  const touched = new Set<Element>();
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      const el = r.target instanceof Element ? r.target : r.target.parentElement;
      const item = el?.closest(".history-item");
      if (item) touched.add(item);
      r.addedNodes.forEach((n) => n instanceof Element && n.matches(".history-item") && touched.add(n));
    }
  });
  observer.observe(container, { childList: true, subtree: true, characterData: true });

  const events: LessonEvent[] = lessonEvents(sentences, 7, 6);
  const records: FrameRecord[] = [];
  const replayStart = performance.now();
  let next = 0;
  let lastPasses = view.paintPasses;
  let finishedTyping = 0;
  const deliver = (e: LessonEvent) => {
    switch (e.kind) {
      case "delta":
        return view.onTranscriptDelta(e.text);
      case "segment":
        return view.onSentenceSegment();
      case "turn-start":
        return view.onTurnStart();
      case "done":
        return view.onTurnDone();
    }
  };
  // Pieces arrive about as fast as they are spoken: one delta every 4 frames.
  for (let f = 0; next < events.length || f < 5; ++f) {
    const before = renders();
    const start = performance.now();
    let delivered = 0;
    if (f % 4 === 0) {
      while (next < events.length) {
        const e = events[next++];
        deliver(e);
        delivered++;
        if (e.kind === "delta") break;
      }
    }
    await frame();
    observer.takeRecords().forEach(() => {});
    records.push({
      events: delivered,
      touched: touched.size,
      renders: renders() - before,
      passes: view.paintPasses - lastPasses,
      work: performance.now() - start,
    });
    touched.clear();
    lastPasses = view.paintPasses;
  }
  // Let the last reveal end.
  await until(() => !container.querySelector(".history-item.typing"), 6000);
  view.onTurnDone();
  finishedTyping = container.querySelectorAll(".history-item").length;
  const rendersAtEnd = renders();
  const replayMs = performance.now() - replayStart;

  for (let i = 0; i < extraItems; ++i) {
    view.onTranscriptText(`Line ${i}: the area is $${i}\\pi r^2$.`);
    view.onEngineIdle();
  }
  const fillMs = performance.now() - replayStart - replayMs;
  await frame();
  const clearStart = performance.now();
  view.clearTranscript();
  const clearMs = performance.now() - clearStart;
  await frame();
  const undoStart = performance.now();
  view.undoClearTranscript();
  const undoMs = performance.now() - undoStart;
  const restored = container.querySelectorAll(".history-item").length;
  observer.disconnect();
  view.dispose();
  container.remove();
  const quiet = records.filter((r) => r.events === 0);
  return {
    frames: records.length,
    maxTouchedQuiet: Math.max(0, ...quiet.map((r) => r.touched)),
    maxPasses: Math.max(0, ...records.map((r) => r.passes)),
    items: finishedTyping,
    renders: rendersAtEnd,
    deltas: events.filter((e) => e.kind === "delta" && e.text.trim() !== "").length,
    clearMs,
    undoMs,
    replayMs,
    fillMs,
    restored,
  };
}

const checks = { paint, fuzz, replay };
declare global {
  interface Window {
    __transcriptChecks?: typeof checks;
  }
}
window.__transcriptChecks = checks;
