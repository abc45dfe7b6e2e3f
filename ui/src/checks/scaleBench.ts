// The transcript at scale, inside the page: a 1 MB turn in each mode, 5,000 turns, hostile formula lines and (in the
// real window, through the bridge) a burst of 2,000 turns in one batch. A "task" here is one step of the page's work
// as the browser would run it: one event (or one frame of the view) followed by the layout it causes. The peer is
// the cheapest way to show the same text: its escaped plain text set once, measured in the same run.
import { renderTranscript } from "../transcript/renderers";
import transcriptCss from "../transcript/transcript.css?inline";
import { TranscriptView } from "../transcript/transcriptView";
import { ManualFrames } from "../transcript/testFrames";
import { lessonSentence } from "./lesson";
import { seeded } from "./random";

function stage(): HTMLElement {
  if (!document.getElementById("scale-bench-style")) {
    const style = document.head.appendChild(document.createElement("style"));
    style.id = "scale-bench-style";
    style.textContent = transcriptCss;
  }
  document.querySelector(".scale-bench")?.remove();
  const container = document.body.appendChild(document.createElement("div"));
  container.className = "scale-bench history-text-scroll";
  container.style.cssText =
    "position:fixed;left:0;top:0;width:480px;height:700px;overflow-y:auto;background:#fff;z-index:9999";
  return container;
}

interface Run {
  view: TranscriptView;
  frames: ManualFrames;
  container: HTMLElement;
  /** Runs one task and the layout it causes; returns its milliseconds. */
  task(work: () => void): number;
}

function run(mode: "talk" | "translate"): Run {
  const container = stage();
  const frames = new ManualFrames();
  const modes = mode === "talk" ? { appMode: "agent", tutorMode: "talk" } : { appMode: "translate", tutorMode: "talk" };
  const view = new TranscriptView(container, { modes: () => modes, render: renderTranscript, frames, trace: () => {} });
  const task = (work: () => void) => {
    const start = performance.now();
    work();
    void container.scrollHeight;
    return performance.now() - start;
  };
  return { view, frames, container, task };
}

const fmt = (x: number) => x.toFixed(1);
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function lessonText(length: number, seed: number): string {
  const next = seeded(seed);
  const parts: string[] = [];
  let size = 0;
  for (let i = 0; size < length; ++i) {
    const s = lessonSentence(next, i, 200);
    parts.push(s);
    size += s.length;
  }
  return parts.join("").slice(0, length);
}

// One turn in pieces, each piece a task with one frame after it; then the end of the turn and every frame until the
// view has nothing left to do (the reveal itself is ended by the end of the turn).
function turnTasks(mode: "talk" | "translate", pieces: string[]): { longest: number; total: number } {
  const r = run(mode);
  const tasks: number[] = [];
  if (mode === "talk") r.view.onTurnStart();
  for (const piece of pieces) {
    tasks.push(r.task(() => r.view.onTranscriptDelta(piece)));
    tasks.push(r.task(() => r.frames.run(1)));
  }
  tasks.push(r.task(() => r.view.onTurnDone()));
  for (let i = 0; i < 10000 && r.frames.pending() > 0; ++i) tasks.push(r.task(() => r.frames.run(1)));
  r.view.dispose();
  return { longest: Math.max(...tasks), total: tasks.reduce((a, b) => a + b, 0) };
}

function peerPlain(text: string): number {
  const container = stage();
  const start = performance.now();
  container.textContent = text;
  void container.scrollHeight;
  return performance.now() - start;
}

function pieces(text: string, size: number): string[] {
  const out: string[] = [];
  for (let at = 0; at < text.length; at += size) out.push(text.slice(at, at + size));
  return out;
}

function oneMegabyte(lines: string[]): void {
  const lesson = lessonText(1 << 20, 5);
  const next = seeded(6);
  const words = ["long", "sentence", "that", "never", "ends", "and", "keeps", "going", "on"];
  const sentenceParts: string[] = [];
  for (let size = 0; size < 1 << 20; ) {
    const w = words[Math.floor(next() * words.length)];
    sentenceParts.push(w);
    size += w.length + 1;
  }
  const sentence = sentenceParts.join(" ") + ".";
  const peer = peerPlain(lesson);
  lines.push(`peer: 1 MB of plain text set once: ${fmt(peer)} ms`);
  for (const [mode, text] of [
    ["talk", lesson],
    ["translate", lesson],
    ["translate", sentence],
  ] as const) {
    const { longest, total } = turnTasks(mode, pieces(text, 65536));
    const what = text === sentence ? "one 1 MB sentence" : "a 1 MB lesson turn";
    lines.push(`${mode}, ${what} in 16 pieces: longest task ${fmt(longest)} ms, total ${fmt(total)} ms`);
    const name = mode === "talk" ? "spoken" : text === sentence ? "translate_sentence" : "translate";
    lines.push(`VALUE longest_task_1mb_turn_ms_${name} ${fmt(longest)}`);
    lines.push(`VALUE total_1mb_turn_ms_${name} ${fmt(total)}`);
    lines.push(`RATIO longest_task_1mb_turn_${name}_vs_plain ${fmt(longest / peer)}`);
  }
}

function hostileFormulas(lines: string[]): void {
  for (const [name, count] of [
    ["120kb", 60000],
    ["200kb", 100000],
  ] as const) {
    const line = "$$" + "^(".repeat(count) + "$$";
    for (const mode of ["talk", "translate"] as const) {
      const { longest } = turnTasks(mode, [line]);
      lines.push(`VALUE longest_task_hostile_formula_ms_${name}_${mode} ${fmt(longest)}`);
    }
  }
  const braces = "$$x" + "^{".repeat(30000) + "}".repeat(30000) + "$$";
  lines.push(`VALUE longest_task_hostile_formula_ms_braces_talk ${fmt(turnTasks("talk", [braces]).longest)}`);
}

// Spoken turns, one sentence each in three pieces: the cost of the first turns against turns after 5,000 others. The
// turns arrive 50 at a time with the page's frames between them (as a lesson delivers them); the browser's clock is
// coarse (1 ms in WebKit), so each figure is the median over groups of five turns.
async function turnCost(lines: string[]): Promise<void> {
  const r = run("talk");
  const next = seeded(9);
  const turn = (i: number) => {
    const text = lessonSentence(next, i, 1000);
    const third = Math.ceil(text.length / 3);
    return r.task(() => {
      r.view.onTurnStart();
      for (let at = 0; at < text.length; at += third) r.view.onTranscriptDelta(text.slice(at, at + third));
      r.view.onTurnDone();
    });
  };
  const group = (i: number) => {
    let sum = 0;
    for (let k = 0; k < 5; ++k) sum += turn(i + k);
    return sum / 5;
  };
  const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
  const first: number[] = [];
  for (let i = 0; i < 50; i += 5) first.push(group(i));
  for (let i = 50; i < 5000; ++i) {
    if (i % 50 === 0) await frame();
    turn(i);
  }
  await frame();
  const later: number[] = [];
  for (let i = 5000; i < 5050; i += 5) later.push(group(i));
  lines.push(
    `spoken turns: median ${fmt(median(first) * 1000)} µs for turns 1-50, ${fmt(median(later) * 1000)} µs for turns 5,001-5,050`,
  );
  lines.push(`RATIO turn_cost_5000_vs_first ${(median(later) / median(first)).toFixed(2)}`);
  r.view.dispose();
  r.container.remove();
}

async function scaleBench(): Promise<string[]> {
  const lines: string[] = [];
  console.log("1mb");
  oneMegabyte(lines);
  console.log("hostile");
  hostileFormulas(lines);
  console.log("turns");
  await turnCost(lines);
  document.querySelector(".scale-bench")?.remove();
  return lines;
}

// The page's own transcript, through the bridge as the host delivers: 2,000 turns in one batch. A chain of zero-delay
// timers measures the longest stretch in which the page ran none of its own tasks (what a heartbeat timer would see).
async function burstBench(): Promise<string[]> {
  const deliver = (window as unknown as { __voxantraDeliver?: (batch: string) => void }).__voxantraDeliver;
  const view = document.querySelector(".history-text-scroll");
  if (!deliver || !view) return ["burst_2000_turns: needs the application's page and bridge"];
  const event = (name: string, payload: unknown) => ({ kind: "event", event: name, payload });
  deliver(JSON.stringify([event("engine-state", "Streaming")]));
  await new Promise((r) => setTimeout(r, 300));
  const next = seeded(3);
  const batch: unknown[] = [];
  for (let i = 0; i < 2000; ++i) {
    batch.push(event("turn-start", null), event("translation-delta", `Turn ${i}: ` + lessonSentence(next, i, 1000)));
    batch.push(event("translation-done", null));
  }
  const marker = "Turn 1999:";
  let longestGap = 0;
  let last = performance.now();
  const start = last;
  let probing = true;
  const probe = () => {
    const now = performance.now();
    longestGap = Math.max(longestGap, now - last);
    last = now;
    if (probing) setTimeout(probe, 0);
  };
  setTimeout(probe, 0);
  deliver(JSON.stringify(batch));
  const shown = await new Promise<number>((done) => {
    const check = () => {
      const text = view.lastElementChild?.textContent ?? "";
      if (text.includes(marker)) done(performance.now() - start);
      else if (performance.now() - start > 600000) done(NaN);
      else setTimeout(check, 10);
    };
    check();
  });
  probing = false;
  deliver(JSON.stringify([event("engine-state", "Idle")]));
  return [
    `burst of 2,000 turns in one batch: shown after ${fmt(shown)} ms, longest stretch without a page task ${fmt(longestGap)} ms`,
    `VALUE burst_2000_turns_shown_ms ${fmt(shown)}`,
    `VALUE burst_2000_turns_longest_task_ms ${fmt(longestGap)}`,
  ];
}

declare global {
  interface Window {
    __transcriptScaleBench?: () => Promise<string[]>;
    __transcriptBurstBench?: () => Promise<string[]>;
  }
}
window.__transcriptScaleBench = scaleBench;
window.__transcriptBurstBench = burstBench;
