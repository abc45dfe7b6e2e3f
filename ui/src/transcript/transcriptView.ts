// The live transcript: owns the container element it is given (React never touches its children) and changes
// document elements in place as text arrives. Tutor text is revealed letter by letter into a text node, then shown
// rendered; spoken-mode items are rendered per delta; the learner's own lines are plain text.
import { typesetWaiting } from "../render/formula/renderFormula";
import { FigureWatcher, type PaintEnv } from "./figurePaint";
import "./transcript.css";
import { browserFrameClock, type FrameClock } from "./frameClock";
import { LiveText } from "./liveText";
import type { RenderPass } from "./renderText";
import { renderPlainText } from "./renderText";
import { ReviewTagSplitter } from "./reviewTags";

export interface TranscriptModes {
  /** The loaded configuration's app_mode: "agent", "translate" or another text. */
  appMode: string;
  /** "talk", "read" or "drill". */
  tutorMode: string;
}

export interface TranscriptViewOptions {
  /** Read at each event. */
  modes: () => TranscriptModes;
  /**
   * The HTML of an item's text; sets `pass.open` when some of it may change once more text follows, and honours
   * `pass.afterBreak` (see renderTranscriptHtml).
   */
  render: (text: string, pass?: RenderPass) => string;
  addReviewWords?: (words: string[]) => void;
  frames?: FrameClock;
  paint?: PaintEnv;
  /** Diagnostic trace of each received piece (debug builds). */
  trace?: (what: string, text: string) => void;
}

type ItemKind = "typing" | "model-speech" | "user-speech" | "error";

const SVG_NS = "http://www.w3.org/2000/svg";
const MIN_CHAR_GAP_MS = 2;
/** Within this distance of the bottom the view follows the newest item. */
const FOLLOW_SLACK_PX = 40;
/**
 * Older items are moved into blocks of this many (class "history-block"), so that adding an item lays out the newest
 * items and a few blocks instead of every item of a long lesson; the newest items always stay outside.
 */
export const ITEMS_PER_BLOCK = 32;
/**
 * Blocks farther than this from the visible part of the view are folded: their items leave the layout (display:none)
 * while the block keeps its measured height. Scrolling the view (following the newest item) then costs the same after
 * thousands of turns: the browser no longer walks every older item on each scroll.
 */
export const FOLD_MARGIN_PX = 800;
/** Older blocks are grouped again, this many to a block (class "history-block history-group"). */
export const BLOCKS_PER_GROUP = 8;
/** Text rendered into the view in one task; the rest of a larger piece follows on the next frames. */
export const RENDER_SLICE = 16384;

// An item's text shown rendered while it still grows: the HTML of its final parts stays in place, only the nodes of
// the open rest are replaced. Text beyond one slice waits in `queue` for the next frame.
interface LiveSpan {
  span: HTMLElement;
  live: LiveText;
  open: ChildNode[];
  queue: string;
  /** Characters of final HTML shown so far. */
  shown: number;
  /** The first node of the paragraph being written, once a line break ended the one before; null before that. */
  paragraph: ChildNode | null;
  /** The last final part ended a line: the next one starts a paragraph. */
  lineEnded: boolean;
}

/**
 * In an item longer than this, each finished paragraph after the first moves into its own block (class "text-part",
 * shown exactly as before: it follows a line break), so the browser lays out a growing item a paragraph at a time
 * instead of one paragraph of the whole item. Save writes the item without these blocks.
 */
export const PARAGRAPH_BLOCKS_AFTER = 16384;

/** The HTML of an item's text as written by the renderer: paragraph blocks (see PARAGRAPH_BLOCKS_AFTER) unwrapped. */
export function shownHtml(span: Element): string {
  if (!span.querySelector(":scope > .text-part")) return span.innerHTML.trim();
  const copy = span.cloneNode(true) as Element;
  for (const part of copy.querySelectorAll(":scope > .text-part")) part.replaceWith(...part.childNodes);
  return copy.innerHTML.trim();
}

const ICONS: Record<ItemKind, [string, Record<string, string>][]> = {
  typing: [["path", { d: "M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z" }]],
  "model-speech": [["path", { d: "M12 3l2.5 5.5L20 8.5l-4 4.5 1 6L12 16l-5 3 1-6-4-4.5 5.5-1z" }]],
  "user-speech": [
    ["path", { d: "M12 1a3 3 0 0 0-3 3v8a3 3 0 0 0 6 0V4a3 3 0 0 0-3-3z" }],
    ["path", { d: "M19 10v2a7 7 0 0 1-14 0v-2" }],
    ["line", { x1: "12", y1: "19", x2: "12", y2: "23" }],
    ["line", { x1: "8", y1: "23", x2: "16", y2: "23" }],
  ],
  error: [
    ["circle", { cx: "12", cy: "12", r: "10" }],
    ["line", { x1: "12", y1: "7", x2: "12", y2: "13" }],
    ["line", { x1: "12", y1: "17", x2: "12.01", y2: "17" }],
  ],
};

/** The label in front of a failure's text; with it the item reads "Error: " and the text. */
export const ERROR_LABEL = "Error:";

const isBlank = (text: string) => text.trim() === "";
/** The trimmed text is one or more "." and nothing else. */
export const isOnlyDots = (text: string) => /^\.+$/.test(text.trim());

function defaultTrace(): ((what: string, text: string) => void) | undefined {
  return import.meta.env.DEV ? (what, text) => console.debug("[TEXT_TRACE]", what, JSON.stringify(text)) : undefined;
}

export class TranscriptView {
  /** Full renders of item text so far. */
  renders = 0;

  // The typewriter.
  private currentItem: HTMLElement | null = null;
  private currentSpan: HTMLElement | null = null;
  private fullText = "";
  private displayedLength = 0;
  private isTyping = false;
  private lastCharTime = 0;
  private frame: number | null = null;
  /** The current item's span holds the first displayedLength characters as plain text. */
  private showsPlain = false;
  /** Where the next revealed character goes. */
  private revealNode: Text | null = null;

  private modelSpeechItem: HTMLElement | null = null;
  private modelSpeechText = "";
  private readonly reviewTags = new ReviewTagSplitter();
  private undoBuffer: DocumentFragment | null = null;
  private modelSpeechLive: LiveSpan | null = null;
  /** The current typing item's rendering, while it is shown rendered. */
  private currentLive: LiveSpan | null = null;
  /** Rendered items with text still queued, in arrival order, and the frame that goes on with them. */
  private readonly queued: LiveSpan[] = [];
  private queueFrame: number | null = null;
  private following = true;

  private readonly frames: FrameClock;
  private readonly watcher: FigureWatcher;
  private readonly templates = new Map<ItemKind, HTMLElement>();
  private readonly trace?: (what: string, text: string) => void;
  /** Watches the blocks to fold and unfold them; absent where the browser has no IntersectionObserver. */
  private readonly folder: IntersectionObserver | null;
  /**
   * Watches the view and its newest item for a change of size that comes without new text (the window resized, a
   * formula typeset in place once the typesetter has loaded, a font that arrived), to keep a following view at the
   * bottom; absent where the browser has no ResizeObserver.
   */
  private readonly sizes: ResizeObserver | null;
  private sizedItem: Element | null = null;
  private readonly onScroll = () => {
    const c = this.container;
    this.following = c.scrollHeight - c.scrollTop - c.clientHeight <= FOLLOW_SLACK_PX;
  };

  constructor(
    readonly container: HTMLElement,
    private readonly options: TranscriptViewOptions,
  ) {
    this.frames = options.frames ?? browserFrameClock;
    this.trace = options.trace ?? defaultTrace();
    this.watcher = new FigureWatcher(container, this.frames, options.paint);
    container.addEventListener("scroll", this.onScroll, { passive: true });
    const Observer = container.ownerDocument.defaultView?.IntersectionObserver;
    this.folder = Observer
      ? new Observer((entries) => this.foldBlocks(entries), { root: container, rootMargin: `${FOLD_MARGIN_PX}px 0px` })
      : null;
    const Sizes = container.ownerDocument.defaultView?.ResizeObserver;
    this.sizes = Sizes ? new Sizes(() => this.follow()) : null;
    this.sizes?.observe(container);
  }

  dispose(): void {
    this.cancelFrame();
    if (this.queueFrame !== null) this.frames.cancel(this.queueFrame);
    this.queueFrame = null;
    this.watcher.dispose();
    this.folder?.disconnect();
    this.sizes?.disconnect();
    this.container.removeEventListener("scroll", this.onScroll);
  }

  /** Paint passes of the figure watcher so far. */
  get paintPasses(): number {
    return this.watcher.passes;
  }

  /** The items in view, in order, each shown whole (text still queued for rendering is rendered first). */
  items(): HTMLElement[] {
    this.flushQueued();
    return [...this.container.querySelectorAll<HTMLElement>(".history-item")];
  }

  // ---- Entry points, one per transcript event.

  /** "translation": one whole sentence. */
  onTranscriptText(text: string): void {
    this.trace?.("translation", text);
    const { appMode, tutorMode } = this.options.modes();
    if (isBlank(text) || (appMode === "translate" && isOnlyDots(text))) return;
    if (appMode === "agent" && (tutorMode === "talk" || tutorMode === "drill")) return;
    this.domAppend(text);
  }

  /** "translation-delta": the next piece of the tutor's text. */
  onTranscriptDelta(text: string): void {
    this.trace?.("delta", text);
    try {
      const shown = this.splitReviewTags(text);
      const { appMode, tutorMode } = this.options.modes();
      if (isBlank(shown) || (appMode === "translate" && isOnlyDots(shown))) return;
      if (appMode === "agent" && (tutorMode === "talk" || tutorMode === "drill")) this.updateModelSpeech(shown);
      else this.pushDelta(shown);
    } catch (e) {
      console.error("[DELTA] Error:", e);
    }
  }

  /** "input-text": what the learner said. */
  onUserSpeech(text: string): void {
    this.trace?.("input", text);
    if (isBlank(text)) return;
    this.appendUserSpeech(text);
  }

  /** "turn-start". */
  onTurnStart(): void {
    this.modelSpeechItem = null;
    this.modelSpeechLive = null;
  }

  /** "sentence-segment": a sentence boundary, taken while the current item is still being revealed. */
  onSentenceSegment(): void {
    if (this.isTyping && this.currentItem && this.fullText !== "") this.closeSegment();
  }

  /** "translation-done": the tutor's turn ended. */
  onTurnDone(): void {
    this.cancelFrame();
    if (this.currentItem) {
      this.finish();
      this.isTyping = false;
      this.setCurrent(null);
    }
    // The empty item that the last boundary opened goes.
    const last = this.container.lastElementChild;
    const span = last?.querySelector<HTMLElement>(":scope > .text > .sentence-text");
    if (!last || !span || span.querySelector(".code-block, canvas.figure-canvas, img.figure-canvas-img")) return;
    const shown = span.textContent ?? "";
    if (isBlank(shown) || (this.options.modes().appMode === "translate" && isOnlyDots(shown))) last.remove();
  }

  /** The engine went idle: the current item is shown whole. */
  onEngineIdle(): void {
    this.cancelFrame();
    if (!this.currentItem) return;
    if (this.fullText !== "") this.showRendered();
    this.currentItem.classList.remove("typing");
    this.isTyping = false;
    this.setCurrent(null);
  }

  /**
   * A failure of the session, shown in every mode as one block under the label "Error:": its text stays whole (a
   * host name, an address or a path in it is never cut at its dots, as sentences of the tutor's text are), appears
   * at once, and takes no text that follows. The item being written is finished first.
   */
  showError(text: string): void {
    this.cancelFrame();
    this.finishCurrentDroppingDots();
    this.setCurrent(null);
    this.fullText = "";
    this.displayedLength = 0;
    this.isTyping = false;
    const item = this.appendItem("error");
    // The label is part of the item's text, so a saved transcript keeps the line as it reads.
    const span = item.querySelector(".sentence-text")!;
    const label = span.appendChild(span.ownerDocument.createElement("span"));
    label.className = "error-label";
    label.textContent = ERROR_LABEL;
    span.append(` ${text}`);
    this.follow();
  }

  /** Starts a new typing item with this text. */
  startTypingItem(text: string): void {
    const { appMode } = this.options.modes();
    if (appMode === "translate" && isOnlyDots(text)) return;
    this.cancelFrame();
    this.finishCurrentDroppingDots();
    this.beginItem(text, this.frames.now());
    this.requestFrame();
  }

  /** The review words are handed on; the text without the tags is returned. */
  splitReviewTags(text: string): string {
    const { text: shown, words } = this.reviewTags.split(text);
    if (words.length > 0) this.options.addReviewWords?.(words);
    return shown;
  }

  /** Empties the view; Undo brings the items back as they were (painted figures included). */
  clearTranscript(): void {
    if (this.container.firstChild) {
      const range = this.container.ownerDocument.createRange();
      range.selectNodeContents(this.container);
      this.undoBuffer = range.extractContents();
    }
    this.cancelFrame();
    this.setCurrent(null);
    this.fullText = "";
    this.displayedLength = 0;
    this.isTyping = false;
    this.lastCharTime = 0;
    this.modelSpeechItem = null;
    this.modelSpeechLive = null;
  }

  /** Puts the cleared items back in front of what arrived since. */
  undoClearTranscript(): void {
    if (!this.undoBuffer) return;
    // Formulas that waited for the typesetter while they were out of the page: it may have arrived meanwhile.
    typesetWaiting(this.undoBuffer);
    this.container.insertBefore(this.undoBuffer, this.container.firstChild);
    this.undoBuffer = null;
    this.follow();
  }

  // ---- The typewriter.

  private pushDelta(text: string): void {
    const { appMode, tutorMode } = this.options.modes();
    if (appMode === "agent" && tutorMode === "talk") return;
    if (!this.currentItem) return this.startTypingItem(text);
    this.fullText += text;
    this.currentItem.classList.add("typing");
    this.isTyping = true;
    this.lastCharTime = this.frames.now();
    this.cancelFrame();
    this.requestFrame();
  }

  private domAppend(text: string): void {
    if (this.frame !== null) {
      this.cancelFrame();
      if (this.currentItem) this.finish();
    }
    this.beginItem(text, 0);
    this.requestFrame();
  }

  private closeSegment(): void {
    if (!this.currentItem || this.fullText === "") return;
    this.cancelFrame();
    this.finish();
    if (this.options.modes().appMode === "translate" && isOnlyDots(this.fullText)) {
      this.currentItem.remove();
      this.setCurrent(null);
      this.fullText = "";
      this.displayedLength = 0;
      this.isTyping = false;
      this.lastCharTime = 0;
      return;
    }
    this.beginItem("", 0);
  }

  private typewriterStep(time: number): void {
    this.frame = null;
    const span = this.currentSpan;
    if (!this.isTyping || !this.currentItem) return;
    if (!span || !this.currentItem.contains(span)) {
      this.isTyping = false;
      return;
    }
    if (this.displayedLength < this.fullText.length) {
      if (time - this.lastCharTime >= MIN_CHAR_GAP_MS) {
        if (!this.showsPlain) this.showPlainPrefix(span);
        this.revealChar(span, this.fullText[this.displayedLength]);
        this.displayedLength++;
        this.lastCharTime = time;
        this.follow();
      }
      this.requestFrame();
      return;
    }
    this.finish();
    this.isTyping = false;
  }

  private revealChar(span: HTMLElement, ch: string): void {
    if (ch === "\n") {
      span.appendChild(span.ownerDocument.createElement("br"));
      this.revealNode = null;
    } else if (this.revealNode) {
      this.revealNode.appendData(ch);
    } else {
      this.revealNode = span.appendChild(span.ownerDocument.createTextNode(ch));
    }
  }

  // An item that grows after it was shown rendered goes back to plain text up to where the reveal stands.
  private showPlainPrefix(span: HTMLElement): void {
    this.dropLive(this.currentLive);
    this.currentLive = null;
    span.replaceChildren();
    this.revealNode = null;
    for (const ch of this.fullText.slice(0, this.displayedLength).split(/(\n)/)) {
      if (ch === "\n") span.appendChild(span.ownerDocument.createElement("br"));
      else if (ch !== "") span.appendChild(span.ownerDocument.createTextNode(ch));
    }
    this.revealNode = span.lastChild instanceof Text ? span.lastChild : null;
    this.showsPlain = true;
  }

  private finish(): void {
    if (!this.currentItem) return;
    this.showRendered();
    this.currentItem.classList.remove("typing");
  }

  // A long item is rendered a slice per frame (see feedLive), so ending a long turn never blocks the page.
  private showRendered(): void {
    if (!this.currentSpan) return;
    this.dropLive(this.currentLive);
    this.currentLive = null;
    this.currentSpan.replaceChildren();
    if (this.fullText !== "") {
      this.renders++;
      this.currentLive = this.newLive(this.currentSpan);
      this.feedLive(this.currentLive, this.fullText);
    }
    this.showsPlain = false;
    this.revealNode = null;
    this.follow();
  }

  private finishCurrentDroppingDots(): void {
    if (!this.currentItem) return;
    this.finish();
    if (this.options.modes().appMode === "translate" && isOnlyDots(this.fullText)) this.currentItem.remove();
  }

  private beginItem(text: string, lastCharTime: number): void {
    const item = this.appendItem("typing");
    this.setCurrent(item);
    this.fullText = text;
    this.displayedLength = 0;
    this.isTyping = true;
    this.lastCharTime = lastCharTime;
  }

  private setCurrent(item: HTMLElement | null): void {
    // The item keeps rendering what it has queued; only its growth ends here.
    this.currentLive = null;
    this.currentItem = item;
    this.currentSpan = item ? (item.querySelector<HTMLElement>(".sentence-text") ?? null) : null;
    this.showsPlain = item !== null;
    this.revealNode = null;
  }

  private requestFrame(): void {
    if (this.frame === null) this.frame = this.frames.request((t) => this.typewriterStep(t));
  }

  private cancelFrame(): void {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
  }

  // ---- Spoken-mode and learner items.

  private updateModelSpeech(text: string): void {
    if (!this.modelSpeechItem || !this.modelSpeechItem.isConnected || !this.modelSpeechLive) {
      this.modelSpeechItem = this.appendItem("model-speech");
      this.modelSpeechText = "";
      this.modelSpeechLive = this.newLive(this.modelSpeechItem.querySelector<HTMLElement>(".sentence-text")!);
    }
    this.modelSpeechText += text;
    this.renders++;
    this.feedLive(this.modelSpeechLive, text);
  }

  // ---- Rendering in place, in proportion to what arrives.

  private newLive(span: HTMLElement): LiveSpan {
    return {
      span,
      live: new LiveText((text, pass) => this.renderSafely(text, pass)),
      open: [],
      queue: "",
      shown: 0,
      paragraph: null,
      lineEnded: false,
    };
  }

  // A renderer that throws shows the text plain rather than breaking the item.
  private renderSafely(text: string, pass: RenderPass): string {
    try {
      return this.options.render(text, pass);
    } catch (e) {
      console.error("[RENDER] Error:", e);
      return renderPlainText(text);
    }
  }

  /** Renders `text` at the end of the item: one slice now, the rest on the following frames, in order. */
  private feedLive(target: LiveSpan, text: string): void {
    target.queue += text;
    if (this.queued.includes(target)) return;
    this.renderSlice(target);
    if (target.queue !== "") {
      this.queued.push(target);
      this.scheduleQueued();
    }
  }

  private renderSlice(target: LiveSpan, limit = RENDER_SLICE): void {
    let take = Math.min(limit, target.queue.length);
    // A character made of two code units stays whole.
    if (take < target.queue.length && /[\ud800-\udbff]/.test(target.queue[take - 1])) take++;
    const piece = target.queue.slice(0, take);
    target.queue = target.queue.slice(take);
    const { final, open } = target.live.append(piece);
    for (const node of target.open) node.remove();
    if (final !== "") this.appendFinal(target, final);
    const rest = this.fragment(open);
    target.open = [...rest.childNodes];
    target.span.appendChild(rest);
    this.follow();
  }

  private appendFinal(target: LiveSpan, html: string): void {
    const nodes = this.fragment(html);
    if (target.lineEnded && nodes.firstChild) target.paragraph = nodes.firstChild;
    target.span.appendChild(nodes);
    target.shown += html.length;
    target.lineEnded = /<br>\s*$/.test(html);
    const start = target.paragraph;
    if (!target.lineEnded || !start || start.parentNode !== target.span || target.shown <= PARAGRAPH_BLOCKS_AFTER)
      return;
    const block = this.container.ownerDocument.createElement("span");
    block.className = "text-part";
    target.span.insertBefore(block, start);
    while (block.nextSibling) block.appendChild(block.nextSibling);
    target.paragraph = null;
  }

  private fragment(html: string): DocumentFragment {
    const template = this.container.ownerDocument.createElement("template");
    template.innerHTML = html;
    return template.content;
  }

  private scheduleQueued(): void {
    if (this.queueFrame === null && this.queued.length > 0)
      this.queueFrame = this.frames.request(() => this.runQueued());
  }

  private runQueued(): void {
    this.queueFrame = null;
    let budget = RENDER_SLICE;
    while (budget > 0 && this.queued.length > 0) {
      const target = this.queued[0];
      const before = target.queue.length;
      this.renderSlice(target, budget);
      budget -= before - target.queue.length;
      if (target.queue === "") this.queued.shift();
    }
    this.scheduleQueued();
  }

  private flushQueued(): void {
    while (this.queued.length > 0) {
      const target = this.queued.shift()!;
      while (target.queue !== "") this.renderSlice(target);
    }
    if (this.queueFrame !== null) this.frames.cancel(this.queueFrame);
    this.queueFrame = null;
  }

  private dropLive(target: LiveSpan | null): void {
    if (!target) return;
    target.queue = "";
    const at = this.queued.indexOf(target);
    if (at !== -1) this.queued.splice(at, 1);
  }

  private appendUserSpeech(text: string): void {
    const item = this.appendItem("user-speech");
    item.querySelector(".sentence-text")!.textContent = text;
    this.follow();
  }

  private appendItem(kind: ItemKind): HTMLElement {
    const item = this.template(kind).cloneNode(true) as HTMLElement;
    this.container.appendChild(item);
    this.groupOlderItems();
    this.watchSize(item);
    this.follow();
    return item;
  }

  // Only the newest item is watched: older items no longer grow, and a long transcript costs no more to watch.
  private watchSize(item: Element): void {
    if (!this.sizes) return;
    if (this.sizedItem) this.sizes.unobserve(this.sizedItem);
    this.sizes.observe(item);
    this.sizedItem = item;
  }

  // Once 2 × ITEMS_PER_BLOCK items follow the last block, the older half of them goes into a new block; blocks are
  // grouped the same way, so the view's own children stay few however long the lesson grows.
  private groupOlderItems(): void {
    const block = this.group(this.container.lastElementChild, "history-item", ITEMS_PER_BLOCK, "history-block");
    if (block) this.group(block, "history-block", BLOCKS_PER_GROUP, "history-block history-group");
  }

  // When 2 × `size` elements of `kind` (and of no other class) end at `last`, the older `size` of them go into a new
  // block, which is returned.
  private group(last: Element | null, kind: string, size: number, className: string): HTMLElement | null {
    const loose = (e: Element | null) => e?.classList.contains(kind) && !e.classList.contains("history-group");
    let first = last;
    for (let n = 1; n < 2 * size; ++n) {
      first = first?.previousElementSibling ?? null;
      if (!loose(first)) return null;
    }
    if (!first || !loose(first)) return null;
    const block = this.container.ownerDocument.createElement("div");
    block.className = className;
    this.container.insertBefore(block, first);
    for (let n = 0; n < size; ++n) block.appendChild(block.nextElementSibling!);
    this.folder?.observe(block);
    return block;
  }

  // A block far from view keeps its height and drops its items from the layout; near the view it shows them again.
  private foldBlocks(entries: IntersectionObserverEntry[]): void {
    for (const { target, isIntersecting, boundingClientRect } of entries) {
      const block = target as HTMLElement;
      if (isIntersecting) {
        block.classList.remove("folded");
        block.style.height = "";
      } else if (!block.classList.contains("folded") && block.isConnected && !block.closest(".folded")) {
        block.style.height = `${boundingClientRect.height}px`;
        block.classList.add("folded");
      }
    }
  }

  private template(kind: ItemKind): HTMLElement {
    let t = this.templates.get(kind);
    if (t) return t;
    const doc = this.container.ownerDocument;
    t = doc.createElement("div");
    t.className = `history-item ${kind}`;
    const text = t.appendChild(doc.createElement("div"));
    text.className = "text";
    const icon = text.appendChild(doc.createElementNS(SVG_NS, "svg"));
    const attrs: Record<string, string> = {
      class: "sentence-icon",
      viewBox: "0 0 24 24",
      fill: "none",
      stroke: "currentColor",
      "stroke-width": "1.5",
      "stroke-linecap": "round",
      "stroke-linejoin": "round",
    };
    for (const [k, v] of Object.entries(attrs)) icon.setAttribute(k, v);
    for (const [tag, shape] of ICONS[kind]) {
      const el = icon.appendChild(doc.createElementNS(SVG_NS, tag));
      for (const [k, v] of Object.entries(shape)) el.setAttribute(k, v);
    }
    text.appendChild(doc.createElement("span")).className = "sentence-text";
    this.templates.set(kind, t);
    return t;
  }

  // Keeps the newest item in sight while the reader is at the bottom; a view scrolled up stays where it is.
  private follow(): void {
    if (!this.following) return;
    const c = this.container;
    if (c.scrollHeight > c.clientHeight) c.scrollTop = c.scrollHeight;
  }
}
