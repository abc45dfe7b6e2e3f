import katex from "katex";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadTypesetter } from "../render";
import { Bridge, FakeBridge } from "../bridge";
import { renderTranscriptHtml } from "./renderText";
import { TranscriptSaver, defaultSaveName } from "./save";
import { ManualFrames } from "./testFrames";
import { stubRenderers } from "./testRenderers";
import { TranscriptView } from "./transcriptView";

beforeAll(() => loadTypesetter());

const PNG = "data:image/png;base64,iVBORw0KGgo=";

// The back end's file commands over an in-memory folder, and the remembered path.
function backEnd(files: Record<string, string> = {}, remembered: string | null = null) {
  const fake = new FakeBridge();
  const state = { files: new Map(Object.entries(files)), remembered, writes: 0 };
  fake
    .answer("get_save_path", () => state.remembered)
    .answer("set_save_path", ({ path }: Record<string, unknown>) => {
      state.remembered = (path as string) || null;
    })
    .answer("read_file_content", ({ path }: Record<string, unknown>) => state.files.get(path as string) ?? "")
    .answer("save_translations_raw", ({ path, content }: Record<string, unknown>) => {
      state.writes++;
      state.files.set(path as string, content as string);
    });
  return { fake, state };
}

function lesson(fake: FakeBridge, topic = "Fractions <1>") {
  const container = document.body.appendChild(document.createElement("div"));
  const frames = new ManualFrames();
  const view = new TranscriptView(container, {
    modes: () => ({ appMode: "translate", tutorMode: "talk" }),
    render: (text) =>
      renderTranscriptHtml(text, {
        ...stubRenderers,
        renderFormulaHtml: (tex, display) => katex.renderToString(tex, { displayMode: display, throwOnError: false }),
      }),
    frames,
    paint: { loadImage: () => new Promise(() => {}), pixelRatio: () => 1 },
    trace: () => {},
  });
  const statuses: string[] = [];
  const saver = new TranscriptSaver(new Bridge(fake), view, {
    lessonTopic: () => topic,
    onStatus: (s) => statuses.push(s),
    now: () => new Date(2026, 11, 14, 15, 30, 45),
  });
  const say = (...sentences: string[]) => {
    for (const s of sentences) view.onTranscriptText(s);
    frames.run(2000);
  };
  return { view, saver, statuses, say, frames, container };
}

beforeEach(() => {
  HTMLCanvasElement.prototype.toDataURL = () => PNG;
});
afterEach(() => {
  document.body.replaceChildren();
  vi.restoreAllMocks();
});

const HEAD = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Fractions &lt;1&gt;</title>
<style>
  body { font-family: -apple-system, "Segoe UI", Roboto, Arial, sans-serif; max-width: 860px; margin: 0 auto; padding: 24px; line-height: 1.6; color: #1f2328; background: #ffffff; }
  h1 { border-bottom: 2px solid #e6e6e6; padding-bottom: 8px; }
  .history-list { margin-top: 16px; }
  .history-item { margin: 12px 0; }
  .history-item .sentence-text { display: block; white-space: pre-wrap; }
  .katex-display { overflow-x: auto; overflow-y: hidden; }
  .figure-fallback { margin: 0.6em auto; max-width: 100%; text-align: center; }
  .figure-canvas { display: block; margin: 0 auto; border: 1px solid #e6e6e6; border-radius: 12px; background: transparent; }
  .figure-canvas-img { max-width: 100%; height: auto; vertical-align: middle; }
  .figure-fallback-hint { display: block; margin: 6px auto 0; padding: 6px 10px; max-width: 520px; font-size: 12px; line-height: 1.4; color: #7c5b23; background: #fff8e6; border: 1px solid #f0dc9a; border-radius: 8px; }
  .code-block { margin: 0.5em 0; padding: 10px 12px; overflow-x: auto; font-family: Consolas, Menlo, monospace; font-size: 13px; line-height: 1.5; white-space: pre-wrap; word-break: break-word; background: #f6f8fa; border: 1px solid #e6e6e6; border-radius: 10px; color: #24292f; }
  .katex-html { display: none; }
</style>
</head>
<body>
<h1>Fractions &lt;1&gt;</h1>
<div class="history-list">`;

const item = (html: string) =>
  `<div class="history-item"><div class="text"><span class="sentence-text">${html}</span></div></div>`;

describe("saved files", () => {
  it("writes a new HTML page with text, formulas and painted figures as images", async () => {
    const { fake, state } = backEnd();
    fake.answer("dialog.save", "/home/u/lesson.html");
    const { saver, say, container, statuses } = lesson(fake);
    say("Half is $\\frac12$", "Look:\n```fig\ntype: cube\n```", "<script>x</script>");
    const canvas = container.querySelector("canvas")!;
    canvas.classList.add("figure-canvas--painted");
    canvas.setAttribute("data-painted", "1");
    canvas.removeAttribute("data-svg");
    await saver.saveTranscript();
    const img = `<img class="figure-canvas-img" src="${PNG}" style="max-width: 100%; height: auto;">`;
    expect(state.files.get("/home/u/lesson.html")).toBe(
      [
        HEAD,
        item(`Half is ${katex.renderToString("\\frac12", { throwOnError: false })}`),
        item(`Look:<br>${img}`),
        item("&lt;script&gt;x&lt;/script&gt;"),
        "</div>",
        "</body>",
        "</html>",
      ].join("\n"),
    );
    // The live view shows the image from then on.
    expect(container.querySelector("canvas")).toBeNull();
    expect(state.remembered).toBe("/home/u/lesson.html");
    expect(statuses).toEqual(["Saved 3 items to lesson.html"]);
  });

  it("writes a text file: lesson paragraph, one paragraph per item, formulas once, breaks as line feeds", async () => {
    const { fake, state } = backEnd();
    fake.answer("dialog.save", "/home/u/lesson.txt");
    const { saver, say } = lesson(fake, "  ");
    say("Hello there.\nHow are you?", "So $x^2$ grows", "```fig\ntype: cube\n```");
    await saver.saveTranscript();
    expect(state.files.get("/home/u/lesson.txt")).toBe(
      "[Lesson: Untitled]\n\nHello there.\nHow are you?\n\nSo x^2 grows",
    );
  });
});

describe("adding to the remembered file", () => {
  it("adds only what the file does not hold yet, repeated and short lines included", async () => {
    const { fake, state } = backEnd();
    fake.answer("dialog.save", "/l.html");
    const { saver, say, statuses } = lesson(fake);
    say("OK.", "Good job!");
    await saver.saveTranscript();
    await saver.saveTranscript();
    expect(state.writes).toBe(1);
    say("Good job!", "OK. Next one.");
    await saver.saveTranscript();
    const file = state.files.get("/l.html")!;
    expect(file.endsWith(`</div>\n${item("Good job!<br>")}\n${item("OK. Next one.<br>")}\n</body>\n</html>`)).toBe(
      true,
    );
    expect(file.split(item("Good job!<br>")).length - 1).toBe(2);
    expect(statuses).toEqual(["Saved 2 items to l.html", "Nothing new to save", "Saved 2 items to l.html"]);
  });

  it("writes an item again, whole, when it grew after it was saved", async () => {
    const { fake, state } = backEnd({}, "/l.txt");
    const { saver, view, frames } = lesson(fake);
    view.onTranscriptDelta("Seven eights");
    frames.run(5);
    await saver.saveTranscript();
    frames.run(100);
    view.onTranscriptDelta(" are 56.");
    frames.run(100);
    await saver.saveTranscript();
    expect(state.files.get("/l.txt")).toBe("[Lesson: Fractions <1>]\n\nSeven\n\nSeven eights are 56.");
  });

  it("adds the items of a new session to a file saved in an earlier one", async () => {
    const earlier = `${HEAD}\n${item("Old.")}\n</div>\n</body>\n</html>`;
    const { fake, state } = backEnd({ "/l.html": earlier }, "/l.html");
    const { saver, say } = lesson(fake);
    say("Old.");
    await saver.saveTranscript();
    expect(state.files.get("/l.html")).toBe(`${HEAD}\n${item("Old.")}\n</div>\n${item("Old.<br>")}\n</body>\n</html>`);
  });

  it("keeps a text file's lesson paragraph single", async () => {
    const { fake, state } = backEnd({ "/l.txt": "[Lesson: Earlier]\n\nA" }, "/l.txt");
    const { saver, say } = lesson(fake);
    say("B");
    await saver.saveTranscript();
    expect(state.files.get("/l.txt")).toBe("[Lesson: Earlier]\n\nA\n\nB");
  });

  it.each([
    [
      "an HTML file without </body>",
      { "/l.html": "<html><p>mine</p>" },
      "/l.html",
      "Save failed: l.html has no </body> to add the new items in front of",
    ],
    ["a file that cannot be read", {}, "/l.html", "Save failed: Failed to read: invalid UTF-8"],
  ])("leaves %s alone", async (_, files, remembered, status) => {
    const { fake, state } = backEnd(files, remembered);
    if (Object.keys(files).length === 0) fake.fail("read_file_content", "Failed to read: invalid UTF-8");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { saver, say, statuses } = lesson(fake);
    say("New.");
    const outcome = await saver.saveTranscript();
    expect(outcome.kind).toBe("failed");
    expect(state.writes).toBe(0);
    expect(statuses).toEqual([status]);
  });

  it("merges a file holding markup and scripts as text, running nothing", async () => {
    const hostile = `<html><body><img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script></body></html>`;
    const { fake, state } = backEnd({ "/l.html": hostile }, "/l.html");
    const { saver, say } = lesson(fake);
    say("New.");
    await saver.saveTranscript();
    expect(state.files.get("/l.html")).toBe(hostile.replace("</body>", `${item("New.<br>")}\n</body>`));
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });
});

describe("the save flow", () => {
  it("offers a titled dialog, a year-first dated HTML name and both filters, and writes nothing when cancelled", async () => {
    const { fake, state } = backEnd();
    const { saver, say, statuses } = lesson(fake);
    say("x");
    expect(await saver.saveTranscript()).toEqual({ kind: "cancelled" });
    const [options] = fake.argsOf("dialog.save");
    expect(options).toEqual({
      title: "Save transcript",
      defaultPath: "2026-12-14_153045.html",
      filters: [
        { name: "HTML Files", extensions: ["html"] },
        { name: "Text Files", extensions: ["txt"] },
      ],
    });
    expect(defaultSaveName(new Date(2027, 0, 2, 3, 4, 5))).toBe("2027-01-02_030405.html");
    expect(defaultSaveName(new Date(2031, 11, 24, 23, 59, 58))).toBe("2031-12-24_235958.html");
    expect(state.writes).toBe(0);
    expect(fake.argsOf("set_save_path")).toEqual([]);
    expect(statuses).toEqual([]);
  });

  it("Save As forgets the remembered file even when cancelled, and writes the chosen file whole", async () => {
    const { fake, state } = backEnd({ "/old.html": `${HEAD}\n</div>\n</body>\n</html>` }, "/old.html");
    const { saver, say } = lesson(fake);
    say("One.");
    await saver.saveTranscriptAs();
    expect(state.remembered).toBeNull();
    expect(fake.names().slice(0, 3)).toEqual(["set_save_path", "get_save_path", "dialog.save"]);
    state.remembered = "/old.html";
    fake.answer("dialog.save", "/old.HTM");
    state.files.set("/old.HTM", "anything");
    await saver.saveTranscriptAs();
    expect(state.files.get("/old.HTM")).toBe(`${HEAD}\n${item("One.<br>")}\n</div>\n</body>\n</html>`);
    expect(state.remembered).toBe("/old.HTM");
  });

  it("reports a failed write and keeps the remembered path", async () => {
    const { fake, state } = backEnd({}, "/l.html");
    fake.fail("save_translations_raw", "Failed to save: No space left on device");
    vi.spyOn(console, "error").mockImplementation(() => {});
    const { saver, say, statuses } = lesson(fake);
    say("x");
    await saver.saveTranscript();
    await saver.saveTranscript();
    // One prefix: the command's own "Failed to save: " is not repeated after the status's.
    expect(statuses).toEqual(["Save failed: No space left on device", "Save failed: No space left on device"]);
    expect(state.remembered).toBe("/l.html");
  });
});
