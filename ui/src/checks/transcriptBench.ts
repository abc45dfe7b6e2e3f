// Transcript benchmark inside the page: a generated lesson replayed delta by delta through our view and through a
// naive view that re-renders the whole transcript per delta with the same renderer. Work per frame is the script
// and layout time of one step (its events, one typewriter frame, a layout read); busy time is the sum of it.
import { Bridge, FakeBridge } from "../bridge";
import { renderTranscript } from "../transcript/renderers";
import { TranscriptSaver } from "../transcript/save";
import transcriptCss from "../transcript/transcript.css?inline";
import { TranscriptView } from "../transcript/transcriptView";
import type { FrameClock } from "../transcript/frameClock";
import { lessonEvents, type LessonEvent } from "./lesson";

// Frames stepped by the benchmark itself, 16 ms apart.
class SteppedFrames implements FrameClock {
  time = 0;
  private next = 1;
  private readonly callbacks = new Map<number, (time: number) => void>();
  request(callback: (time: number) => void): number {
    this.callbacks.set(this.next, callback);
    return this.next++;
  }
  cancel(handle: number): void {
    this.callbacks.delete(handle);
  }
  now(): number {
    return this.time;
  }
  step(): void {
    this.time += 16;
    const due = [...this.callbacks.values()];
    this.callbacks.clear();
    for (const callback of due) callback(this.time);
  }
}

interface Replayer {
  deliver(e: LessonEvent): void;
  frame(): void;
  container: HTMLElement;
}

function stage(): HTMLElement {
  if (!document.getElementById("transcript-bench-style")) {
    const style = document.head.appendChild(document.createElement("style"));
    style.id = "transcript-bench-style";
    style.textContent = transcriptCss;
  }
  document.querySelector(".transcript-bench")?.remove();
  const container = document.body.appendChild(document.createElement("div"));
  container.className = "transcript-bench";
  container.style.cssText = "position:fixed;left:0;top:0;width:480px;height:700px;overflow-y:auto;background:#fff";
  return container;
}

function ours(talk: boolean): Replayer & { view: TranscriptView } {
  const container = stage();
  const frames = new SteppedFrames();
  const modes = talk ? { appMode: "agent", tutorMode: "talk" } : { appMode: "translate", tutorMode: "talk" };
  const view = new TranscriptView(container, { modes: () => modes, render: renderTranscript, frames, trace: () => {} });
  return {
    container,
    view,
    frame: () => frames.step(),
    deliver: (e) => {
      if (e.kind === "delta") view.onTranscriptDelta(e.text);
      else if (e.kind === "segment") view.onSentenceSegment();
      else if (e.kind === "turn-start") view.onTurnStart();
      else view.onTurnDone();
    },
  };
}

// Keeps every sentence's text and re-renders the whole list on each delta.
function naive(): Replayer {
  const container = stage();
  const sentences: string[] = [""];
  const draw = () => {
    container.innerHTML = sentences
      .filter((s) => s.trim() !== "")
      .map(
        (s) =>
          `<div class="history-item"><div class="text"><span class="sentence-text">${renderTranscript(s)}</span></div></div>`,
      )
      .join("");
    container.scrollTop = container.scrollHeight;
  };
  return {
    container,
    frame: () => {},
    deliver: (e) => {
      if (e.kind === "delta") {
        sentences[sentences.length - 1] += e.text;
        draw();
      } else if (e.kind === "segment") sentences.push("");
    },
  };
}

function replay(r: Replayer, events: LessonEvent[]): number[] {
  const work: number[] = [];
  let next = 0;
  while (next < events.length) {
    const start = performance.now();
    while (next < events.length) {
      const e = events[next++];
      r.deliver(e);
      if (e.kind === "delta") break;
    }
    r.frame();
    void r.container.scrollHeight;
    work.push(performance.now() - start);
  }
  return work;
}

const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
const sum = (xs: number[]) => xs.reduce((a, b) => a + b, 0);
const fmt = (x: number) => x.toFixed(3);

async function transcriptBench(): Promise<string[]> {
  const lines: string[] = [];
  // Same workload for both: the naive view cannot replay a whole lesson in reasonable time.
  const prefix = lessonEvents(150, 11);
  for (const talk of [false, true]) {
    const mode = talk ? "talk" : "translate";
    const a = ours(talk);
    const ourWork = replay(a, prefix);
    a.view.dispose();
    const naiveWork = replay(naive(), prefix);
    lines.push(
      `transcript ${mode} 150 sentences: ours p95 ${fmt(p95(ourWork))} ms busy ${fmt(sum(ourWork))} ms;` +
        ` naive p95 ${fmt(p95(naiveWork))} ms busy ${fmt(sum(naiveWork))} ms`,
    );
    if (!talk) {
      lines.push(`RATIO transcript_frame_p95_vs_naive ${fmt(p95(ourWork) / p95(naiveWork))}`);
      lines.push(`RATIO transcript_cpu_vs_naive ${fmt(sum(ourWork) / sum(naiveWork))}`);
    } else {
      lines.push(`RATIO transcript_talk_frame_p95_vs_naive ${fmt(p95(ourWork) / p95(naiveWork))}`);
      lines.push(`RATIO transcript_talk_cpu_vs_naive ${fmt(sum(ourWork) / sum(naiveWork))}`);
    }
  }
  // A whole two-hour lesson (about 1,500 sentences, 20 figures) through our view, then its Save.
  const full = lessonEvents(1500, 12);
  const whole = ours(false);
  const wholeWork = replay(whole, full);
  for (let i = 0; i < 4000 && whole.container.querySelector(".typing"); ++i) whole.frame();
  lines.push(
    `transcript translate 1500 sentences: p95 ${fmt(p95(wholeWork))} ms, max ${fmt(Math.max(...wholeWork))} ms,` +
      ` busy ${fmt(sum(wholeWork))} ms over ${wholeWork.length} steps, ${whole.view.renders} renders`,
  );
  const fake = new FakeBridge()
    .answer("get_save_path", null)
    .answer("dialog.save", "/tmp/lesson.html")
    .answer("save_translations_raw", null)
    .answer("set_save_path", null);
  const saver = new TranscriptSaver(new Bridge(fake), whole.view, { lessonTopic: () => "Circles" });
  const saveStart = performance.now();
  const outcome = await saver.saveTranscript();
  lines.push(
    `transcript save of ${outcome.kind === "saved" ? outcome.count : 0} items: ${fmt(performance.now() - saveStart)} ms`,
  );
  const clearStart = performance.now();
  whole.view.clearTranscript();
  lines.push(`transcript clear: ${fmt(performance.now() - clearStart)} ms`);
  whole.view.dispose();
  return lines;
}

declare global {
  interface Window {
    __transcriptBench?: () => Promise<string[]>;
  }
}
window.__transcriptBench = transcriptBench;
