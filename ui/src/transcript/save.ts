// Saving the transcript to a file the user keeps, HTML or text. The application remembers the last file written;
// a later Save to it appends what that file does not hold yet: each item remembers the file it was last written to
// and its HTML then, so an item is written again only when it changed since (no guessing from the file's text).
import type { Bridge } from "../bridge";
import { figureCanvasesToImages } from "./figurePaint";
import { shownHtml } from "./transcriptView";
import { itemParagraph, lessonParagraph, savedHtmlDocument, savedItemHtml } from "./savedDocument";

export type SaveOutcome =
  | { kind: "saved"; count: number; path: string }
  | { kind: "nothing"; path: string }
  | { kind: "failed"; error: string }
  | { kind: "cancelled" };

/** What a saver reads of the view. */
export interface SavedView {
  readonly container: HTMLElement;
  items(): HTMLElement[];
}

export interface TranscriptSaverOptions {
  /** The lesson topic field, read at each save. */
  lessonTopic: () => string;
  /** Told the footer's text after every save (not after a cancelled dialog). */
  onStatus?: (text: string) => void;
  now?: () => Date;
}

const two = (n: number) => String(n).padStart(2, "0");

/** The save dialog's title. */
export const SAVE_DIALOG_TITLE = "Save transcript";

/** yyyy-mm-dd_HHMMSS.html in local time: the year first, so that lessons sort by date. */
export function defaultSaveName(date: Date): string {
  const day = `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
  return `${day}_${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}.html`;
}

export function fileName(path: string): string {
  return path.split(/[\\/]/).pop() || path;
}

// The write command's own failures already begin "Failed to save: "; the status says it once.
const withoutSavePrefix = (error: string) => error.replace(/^Failed to save: /, "");

export function saveStatusText(outcome: SaveOutcome): string | null {
  switch (outcome.kind) {
    case "saved":
      return `Saved ${outcome.count} ${outcome.count === 1 ? "item" : "items"} to ${fileName(outcome.path)}`;
    case "nothing":
      return "Nothing new to save";
    case "failed":
      return `Save failed: ${withoutSavePrefix(outcome.error)}`;
    case "cancelled":
      return null;
  }
}

const errorText = (e: unknown) => (typeof e === "string" ? e : e instanceof Error ? e.message : String(e));

class SaveRefused extends Error {}

interface Collected {
  item: HTMLElement;
  html: string;
  span: Element;
}

export class TranscriptSaver {
  private readonly written = new WeakMap<HTMLElement, { path: string; html: string }>();

  constructor(
    private readonly bridge: Bridge,
    private readonly view: SavedView,
    private readonly options: TranscriptSaverOptions,
  ) {}

  /** "Save": to the remembered file (adding to it), else to a file chosen in the dialog. */
  async saveTranscript(): Promise<SaveOutcome> {
    return this.report(await this.save());
  }

  /** "Save As": forgets the remembered file first, so the chosen file is written whole. */
  async saveTranscriptAs(): Promise<SaveOutcome> {
    try {
      await this.bridge.commands.setSavePath({ path: "" });
    } catch (e) {
      return this.report(this.failed(e));
    }
    return this.saveTranscript();
  }

  async saveTranscriptHtml(path: string, storedPath: string | null): Promise<SaveOutcome> {
    figureCanvasesToImages(this.view.container);
    const items = this.collect();
    const existing = storedPath ? await this.bridge.commands.readFileContent({ path: storedPath }) : "";
    let content: string;
    let toWrite = items;
    if (existing.trim() === "") {
      content = savedHtmlDocument(
        this.options.lessonTopic(),
        items.map((c) => c.html),
      );
    } else {
      const end = existing.indexOf("</body>");
      if (end === -1) throw new SaveRefused(`${fileName(path)} has no </body> to add the new items in front of`);
      toWrite = this.unwritten(items, path);
      if (toWrite.length === 0) return { kind: "nothing", path };
      const added = toWrite.map((c) => savedItemHtml(c.html)).join("\n");
      content = `${existing.slice(0, end)}${added}\n${existing.slice(end)}`;
    }
    await this.write(path, content, toWrite);
    console.info(`[SAVE] Saved ${toWrite.length} new HTML translations to: ${path}`);
    return { kind: "saved", count: toWrite.length, path };
  }

  async saveTranscriptText(path: string, storedPath: string | null): Promise<SaveOutcome> {
    const items = this.collect();
    const existing = storedPath ? await this.bridge.commands.readFileContent({ path: storedPath }) : "";
    const blank = existing.trim() === "";
    const toWrite = blank ? items : this.unwritten(items, path);
    if (!blank && toWrite.length === 0) return { kind: "nothing", path };
    const paragraphs = existing
      .split(/\n{2,}/)
      .map((p) => p.trim())
      .filter((p) => p !== "");
    const added = toWrite.map((c) => itemParagraph(c.span));
    if (!paragraphs.some((p) => p.startsWith("[Lesson:"))) added.unshift(lessonParagraph(this.options.lessonTopic()));
    const content = (blank ? existing : `${existing}\n\n`) + added.join("\n\n");
    await this.write(path, content, toWrite);
    console.info(`[SAVE] Appended ${added.length} new translations to: ${path}`);
    return { kind: "saved", count: toWrite.length, path };
  }

  private async save(): Promise<SaveOutcome> {
    try {
      const storedPath = (await this.bridge.commands.getSavePath()) || null;
      let target = storedPath;
      if (!target) {
        target = await this.bridge.dialog.save({
          title: SAVE_DIALOG_TITLE,
          defaultPath: defaultSaveName((this.options.now ?? (() => new Date()))()),
          filters: [
            { name: "HTML Files", extensions: ["html"] },
            { name: "Text Files", extensions: ["txt"] },
          ],
        });
        if (!target) return { kind: "cancelled" };
      }
      return /\.html?$/i.test(target)
        ? await this.saveTranscriptHtml(target, storedPath)
        : await this.saveTranscriptText(target, storedPath);
    } catch (e) {
      return this.failed(e);
    }
  }

  private failed(e: unknown): SaveOutcome {
    console.error("Failed to save translations:", e);
    return { kind: "failed", error: errorText(e) };
  }

  private report(outcome: SaveOutcome): SaveOutcome {
    const text = saveStatusText(outcome);
    if (text !== null) this.options.onStatus?.(text);
    return outcome;
  }

  // Items with text, in document order; one that holds only a figure is not saved.
  private collect(): Collected[] {
    const out: Collected[] = [];
    for (const item of this.view.items()) {
      const span = item.querySelector(":scope > .text > .sentence-text");
      if (!span || (span.textContent ?? "").trim() === "") continue;
      out.push({ item, html: shownHtml(span), span });
    }
    return out;
  }

  private unwritten(items: Collected[], path: string): Collected[] {
    return items.filter((c) => {
      const last = this.written.get(c.item);
      return !last || last.path !== path || last.html !== c.html;
    });
  }

  private async write(path: string, content: string, items: Collected[]): Promise<void> {
    await this.bridge.commands.saveTranslationsRaw({ path, content });
    for (const c of items) this.written.set(c.item, { path, html: c.html });
    await this.bridge.commands.setSavePath({ path });
  }
}
