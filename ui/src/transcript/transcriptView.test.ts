import { afterEach, describe, expect, it, vi } from "vitest";
import { renderTranscriptHtml } from "./renderText";
import { ManualFrames } from "./testFrames";
import { stubRenderers } from "./testRenderers";
import {
  BLOCKS_PER_GROUP,
  ITEMS_PER_BLOCK,
  RENDER_SLICE,
  TranscriptView,
  shownHtml,
  type TranscriptModes,
} from "./transcriptView";

function setup(initial: TranscriptModes = { appMode: "translate", tutorMode: "talk" }) {
  const container = document.body.appendChild(document.createElement("div"));
  container.className = "history-text-scroll";
  const frames = new ManualFrames();
  const modes = { ...initial };
  const words: string[][] = [];
  const view = new TranscriptView(container, {
    modes: () => modes,
    render: (text, pass) => renderTranscriptHtml(text, stubRenderers, pass),
    addReviewWords: (w) => words.push(w),
    frames,
    trace: () => {},
  });
  const spans = () => [...container.querySelectorAll(".sentence-text")].map((s) => s.innerHTML);
  const kinds = () => [...container.children].map((c) => c.className);
  return { container, frames, modes, words, view, spans, kinds };
}

afterEach(() => document.body.replaceChildren());

describe("typewriter", () => {
  it("reveals one character per frame, at least 2 ms apart, into one text node, then renders once", () => {
    const { view, frames, spans, kinds, container } = setup();
    frames.time = 100;
    view.onTranscriptDelta("Hi. $x$");
    expect(kinds()).toEqual(["history-item typing"]);
    const span = container.querySelector(".sentence-text")!;
    frames.step(101); // 1 ms after the piece arrived: nothing yet
    expect(span.textContent).toBe("");
    frames.step(102);
    const node = span.firstChild;
    frames.step(102.5);
    frames.step(104);
    expect(span.textContent).toBe("Hi");
    expect(span.firstChild).toBe(node);
    expect(span.childNodes.length).toBe(1);
    frames.run(5, 16);
    expect(spans()).toEqual(["Hi. $x$"]);
    expect(view.renders).toBe(0);
    frames.step(frames.time + 16);
    expect(spans()).toEqual(["Hi.<br>⟨x⟩"]);
    expect(kinds()).toEqual(["history-item"]);
    expect(view.renders).toBe(1);
    expect(frames.pending()).toBe(0);
  });

  it("writes line feeds as breaks while revealing, and never markup", () => {
    const { view, frames, container } = setup();
    view.onTranscriptDelta("<b>\nx");
    frames.run(5);
    const span = container.querySelector(".sentence-text")!;
    expect(span.innerHTML).toBe("&lt;b&gt;<br>x");
    expect(span.querySelector("b")).toBeNull();
  });

  it("continues an item that grows after it was shown, plain again until the reveal ends", () => {
    const { view, frames, spans } = setup();
    view.onTranscriptDelta("$x$");
    frames.run(4);
    expect(spans()).toEqual(["⟨x⟩"]);
    view.onTranscriptDelta(" y");
    const shown = [0, 1, 2].map(() => {
      frames.run(1);
      return spans()[0];
    });
    expect(shown).toEqual(["$x$ ", "$x$ y", "⟨x⟩ y"]);
  });

  it("finishes a segment mid-reveal and drops the empty item the boundary opened when the turn ends", () => {
    const { view, frames, spans, kinds } = setup();
    view.onTranscriptDelta("Hello there.");
    frames.run(3);
    expect(spans()).toEqual(["Hel"]);
    view.onSentenceSegment();
    expect(spans()).toEqual(["Hello there.<br>", ""]);
    expect(kinds()).toEqual(["history-item", "history-item typing"]);
    expect(frames.pending()).toBe(0);
    view.onTurnDone();
    expect(spans()).toEqual(["Hello there.<br>"]);
  });

  it("passes over a boundary once the reveal has finished, so the next piece continues the item", () => {
    const { view, frames, spans } = setup();
    view.onTranscriptDelta("One.");
    frames.run(6);
    view.onSentenceSegment();
    view.onTranscriptDelta(" Two.");
    frames.run(8);
    expect(spans()).toEqual(["One.<br>Two.<br>"]);
  });

  it("keeps items that hold only a figure or a code block when the turn ends", () => {
    for (const text of ["```js\nx\n```", "```fig\ntype: cube\n```"]) {
      const { view, frames, container } = setup();
      view.onTranscriptDelta(text);
      frames.run(40);
      view.onTurnDone();
      expect(container.children.length).toBe(1);
      document.body.replaceChildren();
    }
  });

  it("shows the current item whole when the engine goes idle", () => {
    const { view, frames, spans, kinds } = setup();
    view.onTranscriptDelta("Long sentence.");
    frames.run(2);
    view.onEngineIdle();
    expect(spans()).toEqual(["Long sentence.<br>"]);
    expect(kinds()).toEqual(["history-item"]);
    expect(frames.pending()).toBe(0);
  });

  it("gives each whole sentence of 'translation' its own item", () => {
    const { view, frames, spans } = setup();
    view.onTranscriptText("First.");
    view.onTranscriptText("Second.");
    frames.run(20);
    expect(spans()).toEqual(["First.<br>", "Second.<br>"]);
  });
});

describe("modes", () => {
  it("shows Talk one rendered item per sentence, without a typewriter", () => {
    const { view, frames, spans, kinds } = setup({ appMode: "agent", tutorMode: "talk" });
    view.onTranscriptDelta("Hello");
    view.onTranscriptDelta(" there.");
    expect(spans()).toEqual(["Hello there.<br>"]);
    expect(kinds()).toEqual(["history-item model-speech"]);
    view.onTurnStart();
    view.onTranscriptDelta("Next $y$");
    expect(spans()).toEqual(["Hello there.<br>", "Next ⟨y⟩"]);
    expect(frames.pending()).toBe(0);
    view.onTranscriptText("Ignored in Talk.");
    expect(spans().length).toBe(2);
  });

  it("drops pieces of only dots in translate mode and keeps them otherwise", () => {
    const t = setup({ appMode: "translate", tutorMode: "talk" });
    t.view.onTranscriptDelta(" ... ");
    t.view.onTranscriptText("..");
    t.view.startTypingItem("...");
    expect(t.container.children.length).toBe(0);
    document.body.replaceChildren();
    const a = setup({ appMode: "agent", tutorMode: "read" });
    a.view.onTranscriptDelta("...");
    a.frames.run(6);
    expect(a.spans()).toEqual([".<br>.<br>.<br>"]);
  });

  it.each(["talk", "read", "drill"])("shows errors in tutor mode %s", (tutorMode) => {
    const { view, frames, spans, kinds } = setup({ appMode: "agent", tutorMode });
    view.showError("Connect failed (401): <denied>");
    frames.run(60);
    expect(spans()).toEqual(['<span class="error-label">Error:</span> Connect failed (401): &lt;denied&gt;']);
    expect(kinds()).toEqual(["history-item error"]);
  });

  // An error is one block, shown at once and whole: never revealed letter by letter, never cut at the dots of a
  // host name, an address or a path, and never continued by the tutor's next piece.
  it.each([
    [
      "a host name and an address",
      "Connect request failed: error sending request for url (https://relay.voxantra.com/v1/connect): Could not resolve host: relay.voxantra.com",
    ],
    ["a path", "Could not open /home/ana/.config/Voxantra/eq.json. Check the file."],
    ["sentences", "The microphone was lost. It did not come back! Try again?"],
  ])("shows an error with %s as one block", (_, text) => {
    const { view, frames, container, kinds } = setup({ appMode: "agent", tutorMode: "read" });
    view.onTranscriptDelta("Good.");
    view.showError(text);
    const item = container.querySelector(".history-item.error")!;
    expect(item.querySelector(".sentence-text")!.textContent).toBe(`Error: ${text}`);
    expect(item.querySelector("br")).toBeNull();
    view.onTranscriptDelta("Next.");
    frames.run(20);
    expect(item.querySelector(".sentence-text")!.textContent).toBe(`Error: ${text}`);
    expect(kinds()).toEqual(["history-item", "history-item error", "history-item"]);
    expect(container.lastElementChild!.textContent).toBe("Next.");
  });

  it("shows the learner's words literally", () => {
    const { view, spans, kinds } = setup();
    view.onUserSpeech("<b>hi</b> $x$");
    view.onUserSpeech("   ");
    expect(spans()).toEqual(["&lt;b&gt;hi&lt;/b&gt; $x$"]);
    expect(kinds()).toEqual(["history-item user-speech"]);
  });
});

describe("review tags", () => {
  it("cuts tags split across deltas out of the text and hands their words on", () => {
    const { view, frames, spans, words } = setup();
    view.onTranscriptDelta("Good [REV");
    view.onTranscriptDelta("IEW: apple] job");
    frames.run(20);
    expect(spans()).toEqual(["Good  job"]);
    expect(words).toEqual([["apple"]]);
  });

  it("reports a failing delta on the console and goes on", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { view, frames, spans, container } = setup();
    const broken = new TranscriptView(container, {
      modes: () => {
        throw new Error("modes unavailable");
      },
      render: (t) => t,
      frames,
      trace: () => {},
    });
    broken.onTranscriptDelta("x");
    expect(error).toHaveBeenCalledWith("[DELTA] Error:", expect.any(Error));
    view.onTranscriptDelta("ok");
    frames.run(4);
    expect(spans()).toEqual(["ok"]);
    error.mockRestore();
  });
});

describe("clear and undo", () => {
  it("brings the very same items back in front of those that arrived since", () => {
    const { view, frames, spans, container } = setup();
    view.onTranscriptText("One.");
    frames.run(10);
    const painted = container.appendChild(document.createElement("canvas"));
    painted.className = "figure-canvas figure-canvas--painted";
    const before = [...container.childNodes];
    view.clearTranscript();
    expect(container.childNodes.length).toBe(0);
    view.clearTranscript(); // an empty view keeps what Undo brings back
    view.onTranscriptText("Two.");
    frames.run(10);
    view.undoClearTranscript();
    expect([...container.childNodes].slice(0, 2)).toEqual(before);
    expect(spans()).toEqual(["One.<br>", "Two.<br>"]);
    view.undoClearTranscript();
    expect(spans()).toEqual(["One.<br>", "Two.<br>"]);
  });

  it("stops the reveal on Clear, and a new piece starts a new item", () => {
    const { view, frames, spans } = setup();
    view.onTranscriptDelta("Cut off");
    frames.run(2);
    view.clearTranscript();
    expect(frames.pending()).toBe(0);
    view.onTranscriptDelta("New");
    frames.run(5);
    view.undoClearTranscript();
    expect(spans()).toEqual(["Cu", "New"]);
  });

  it("does not continue a restored Talk item", () => {
    const { view, spans } = setup({ appMode: "agent", tutorMode: "talk" });
    view.onTranscriptDelta("Before.");
    view.clearTranscript();
    view.undoClearTranscript();
    view.onTranscriptDelta("After.");
    expect(spans()).toEqual(["Before.<br>", "After.<br>"]);
  });
});

describe("following the newest item", () => {
  function scrollable(container: HTMLElement, height: () => number) {
    let top = 0;
    Object.defineProperty(container, "clientHeight", { value: 100 });
    Object.defineProperty(container, "scrollHeight", { get: height });
    Object.defineProperty(container, "scrollTop", { get: () => top, set: (v: number) => (top = v) });
  }

  it("follows at the bottom and stays put when the reader scrolled up", () => {
    const { view, container } = setup();
    let height = 100;
    scrollable(container, () => height);
    height = 300;
    view.onUserSpeech("one");
    expect(container.scrollTop).toBe(300);
    container.scrollTop = 170; // 30 px from the bottom: still following
    container.dispatchEvent(new Event("scroll"));
    height = 400;
    view.onUserSpeech("two");
    expect(container.scrollTop).toBe(400);
    container.scrollTop = 100;
    container.dispatchEvent(new Event("scroll"));
    height = 500;
    view.onUserSpeech("three");
    expect(container.scrollTop).toBe(100);
  });

  it("stays at the bottom when the view or its newest item changes size without new text", () => {
    // The browser's size watcher, reporting when the test says so.
    const watched = new Set<Element>();
    let report = () => {};
    class Sizes {
      constructor(callback: () => void) {
        report = callback;
      }
      observe(e: Element) {
        watched.add(e);
      }
      unobserve(e: Element) {
        watched.delete(e);
      }
      disconnect() {
        watched.clear();
      }
    }
    vi.stubGlobal("ResizeObserver", Sizes);
    try {
      const { view, container } = setup();
      let height = 100;
      scrollable(container, () => height);
      view.onUserSpeech("one");
      view.onUserSpeech("two");
      const items = [...container.children];
      expect([...watched]).toEqual([container, items[1]]);
      // A formula typeset in place, a narrower window: taller, and no text came.
      height = 260;
      report();
      expect(container.scrollTop).toBe(260);
      container.scrollTop = 50;
      container.dispatchEvent(new Event("scroll"));
      height = 400;
      report();
      expect(container.scrollTop).toBe(50);
      view.dispose();
      expect(watched.size).toBe(0);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe("long items", () => {
  // Counts the characters handed to the renderer, to show the work done per piece.
  function counted(initial: TranscriptModes) {
    const container = document.body.appendChild(document.createElement("div"));
    const frames = new ManualFrames();
    let rendered = 0;
    const view = new TranscriptView(container, {
      modes: () => initial,
      render: (text, pass) => {
        rendered += text.length;
        return renderTranscriptHtml(text, stubRenderers, pass);
      },
      frames,
      trace: () => {},
    });
    // The item's HTML as written (what Save writes): a long item's paragraph blocks unwrapped.
    const span = () => shownHtml(container.querySelector(".sentence-text")!);
    return { view, frames, span, rendered: () => rendered, reset: () => (rendered = 0) };
  }
  const sentence = "The tutor says $x^2$ and more, one sentence at a time. ";
  const text = sentence.repeat(2400) + "```js\nlet a = 1;\n```\nDone.";

  it("renders each spoken piece in proportion to the piece, and shows what one whole rendering shows", () => {
    const t = counted({ appMode: "agent", tutorMode: "talk" });
    const spoken = text.slice(-40000);
    for (let at = 0; at < spoken.length; at += 500) t.view.onTranscriptDelta(spoken.slice(at, at + 500));
    expect(t.rendered()).toBeLessThan(spoken.length * 3);
    expect(t.span()).toBe(renderTranscriptHtml(spoken, stubRenderers));
  }, 30000);

  it("moves the finished paragraphs of a long item into blocks that follow a line break; the item's HTML is unchanged", () => {
    const container = document.body.appendChild(document.createElement("div"));
    const view = new TranscriptView(container, {
      modes: () => ({ appMode: "agent", tutorMode: "talk" }),
      render: (t, pass) => renderTranscriptHtml(t, stubRenderers, pass),
      frames: new ManualFrames(),
      trace: () => {},
    });
    const lines = Array.from({ length: 2000 }, (_, i) => `Line ${i} says $x_${i}$ here.${i % 7 === 0 ? "\n" : ""}\n`);
    const spoken = lines.join("") + "The end.";
    for (let at = 0; at < spoken.length; at += 300) view.onTranscriptDelta(spoken.slice(at, at + 300));
    const span = container.querySelector(".sentence-text")!;
    const parts = [...span.querySelectorAll(":scope > .text-part")];
    expect(parts.length).toBeGreaterThan(10);
    // Nothing before the first line break is moved (the icon's line), and each block follows a line break.
    expect(span.firstChild).not.toBe(parts[0]);
    for (const part of parts) {
      const before = part.previousSibling!;
      const last = (before as Element).classList?.contains("text-part") ? before.lastChild : before;
      expect((last as Element).tagName).toBe("BR");
      expect(part.querySelector(".text-part")).toBeNull();
    }
    const whole = renderTranscriptHtml(spoken, stubRenderers);
    expect(shownHtml(span)).toBe(whole.trim());
    expect(span.textContent).toBe(new DOMParser().parseFromString(whole, "text/html").body.textContent);
    view.dispose();
  }, 30000);

  it("shows a long translate item rendered a slice per frame when the turn ends, whole before a save reads it", () => {
    const t = counted({ appMode: "translate", tutorMode: "talk" });
    for (let at = 0; at < text.length; at += 20000) t.view.onTranscriptDelta(text.slice(at, at + 20000));
    t.frames.run(3);
    t.reset();
    t.view.onTurnDone();
    expect(t.rendered()).toBeLessThan(RENDER_SLICE * 3);
    t.frames.run(2);
    expect(t.rendered()).toBeLessThan(RENDER_SLICE * 9);
    expect(t.view.items()).toHaveLength(1);
    expect(t.span()).toBe(renderTranscriptHtml(text, stubRenderers));
    expect(t.rendered()).toBeLessThan(text.length * 3);
  }, 30000);

  it("goes on with a long item queued for rendering after the next item starts", () => {
    const t = counted({ appMode: "translate", tutorMode: "talk" });
    t.view.onTranscriptDelta(text);
    t.view.onSentenceSegment();
    t.view.onTranscriptDelta("Next.");
    t.frames.run(40);
    expect(t.span()).toBe(renderTranscriptHtml(text, stubRenderers));
    expect(t.view.items().map((i) => i.textContent)).toEqual([expect.stringMatching(/Done\.$/), "Next."]);
  }, 30000);
});

describe("renderers that fail", () => {
  it("shows the item's text plain when its renderer throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const container = document.body.appendChild(document.createElement("div"));
    const view = new TranscriptView(container, {
      modes: () => ({ appMode: "agent", tutorMode: "talk" }),
      render: () => {
        throw new TypeError("boom");
      },
      trace: () => {},
    });
    view.onTranscriptDelta("<b>x</b>. Next");
    expect(container.querySelector(".sentence-text")!.innerHTML).toBe("&lt;b&gt;x&lt;/b&gt;.<br>Next");
    error.mockRestore();
  });
});

describe("a long lesson", () => {
  it("keeps the newest items loose and the older ones in blocks, every item in order", () => {
    const { view, container } = setup({ appMode: "agent", tutorMode: "talk" });
    for (let i = 0; i < 200; ++i) {
      view.onTurnStart();
      view.onTranscriptDelta(`Turn ${i}.`);
      view.onTurnDone();
      view.onUserSpeech(`Reply ${i}`);
    }
    const blocks = [...container.children].filter((c) => c.classList.contains("history-block"));
    expect(blocks.length).toBe(Math.floor((400 - ITEMS_PER_BLOCK) / ITEMS_PER_BLOCK));
    for (const block of blocks) expect(block.children.length).toBe(ITEMS_PER_BLOCK);
    const loose = container.children.length - blocks.length;
    expect(loose).toBeGreaterThanOrEqual(ITEMS_PER_BLOCK);
    expect(loose).toBeLessThan(2 * ITEMS_PER_BLOCK);
    const texts = view.items().map((i) => i.textContent);
    expect(texts).toEqual(Array.from({ length: 200 }, (_, i) => [`Turn ${i}.`, `Reply ${i}`]).flat());
    view.clearTranscript();
    expect(view.items()).toEqual([]);
    view.undoClearTranscript();
    expect(view.items()).toHaveLength(400);
  }, 30000);

  it("folds blocks far from view to their height and shows them again near it; groups blocks of a longer lesson", () => {
    // The page's observer, driven by hand: the test says which blocks are near the view.
    const observers: { callback: IntersectionObserverCallback; targets: Element[] }[] = [];
    class FakeObserver {
      targets: Element[] = [];
      constructor(readonly callback: IntersectionObserverCallback) {
        observers.push(this);
      }
      observe(target: Element) {
        this.targets.push(target);
      }
      disconnect() {}
    }
    vi.stubGlobal("IntersectionObserver", FakeObserver);
    try {
      const { view, container } = setup({ appMode: "agent", tutorMode: "talk" });
      const turns = (2 * BLOCKS_PER_GROUP + 2) * ITEMS_PER_BLOCK;
      for (let i = 0; i < turns; ++i) {
        view.onTurnStart();
        view.onTranscriptDelta(`Turn ${i}.`);
        view.onTurnDone();
      }
      expect(observers).toHaveLength(1);
      const { callback, targets } = observers[0];
      const blocks = [...container.querySelectorAll<HTMLElement>(".history-block")];
      expect(targets).toEqual(expect.arrayContaining(blocks));
      expect(targets).toHaveLength(blocks.length);
      const groups = [...container.children].filter((c) => c.classList.contains("history-group"));
      expect(groups.length).toBeGreaterThan(0);
      for (const g of groups) expect(g.children.length).toBe(BLOCKS_PER_GROUP);
      expect(container.children.length).toBeLessThan(2 * BLOCKS_PER_GROUP + 2 * ITEMS_PER_BLOCK);

      const report = (list: Element[], isIntersecting: boolean, height: number) =>
        callback(
          list.map(
            (target) => ({ target, isIntersecting, boundingClientRect: { height } }) as IntersectionObserverEntry,
          ),
          {} as IntersectionObserver,
        );
      // A group far away folds; a block inside it (no box of its own now) keeps its items.
      report([groups[0]], false, 1234.5);
      expect(groups[0].classList.contains("folded")).toBe(true);
      expect((groups[0] as HTMLElement).style.height).toBe("1234.5px");
      const inner = groups[0].firstElementChild!;
      report([inner], false, 0);
      expect(inner.classList.contains("folded")).toBe(false);
      report(blocks, false, 300);
      // Folding only hides: every item is still there, whole and in order (what Save writes).
      expect(view.items().map((i) => i.textContent)).toEqual(Array.from({ length: turns }, (_, i) => `Turn ${i}.`));
      report(blocks, true, 300);
      expect(container.querySelectorAll(".folded")).toHaveLength(0);
      for (const b of blocks) expect(b.style.height).toBe("");
      view.dispose();
    } finally {
      vi.unstubAllGlobals();
    }
  }, 30000);
});
