// The tutor's sub-modes (Talk, Read, Drill), the lesson topic, the drill words, the review list and Read aloud.
import type { Bridge } from "../bridge";
import { Store } from "../lib/store";
import type { TutorMode } from "../session/startArguments";
import { readStoredWords, writeStored } from "../settings/storage";
import { errorText } from "../lib/errorText";

export const REVIEW_LIMIT = 120;
export const REVIEW_WORD_MAX = 80;
export const READ_VOICE = "Maya";
export const READ_LANGUAGE = "en";

export interface TutorState {
  tutorMode: TutorMode;
  lessonTopic: string;
  drillWords: string;
  readText: string;
  readError: string | null;
  reviewWords: readonly string[];
}

export interface TutorDeps {
  bridge: Bridge;
  apiKey: () => string;
  /** Runs before a reading from the button: the output may still be held at its lowest since launch. */
  beforeRead?: () => Promise<void>;
  log?: Pick<Console, "error">;
}

export class TutorController extends Store<TutorState> {
  constructor(private readonly deps: TutorDeps) {
    super({
      tutorMode: "talk",
      lessonTopic: "",
      drillWords: "",
      readText: "",
      readError: null,
      reviewWords: readStoredWords("reviewWords", REVIEW_LIMIT),
    });
  }

  setMode(tutorMode: TutorMode): void {
    this.update({ tutorMode });
  }

  setLessonTopic(lessonTopic: string): void {
    this.update({ lessonTopic });
  }

  setDrillWords(drillWords: string): void {
    this.update({ drillWords });
  }

  setReadText(readText: string): void {
    this.update({ readText, readError: null });
  }

  /** Words the tutor marked: appended unless already listed in any letter case; the newest 120 kept. */
  addReviewWords(words: readonly unknown[]): void {
    if (!Array.isArray(words) || words.length === 0) return;
    const next = [...this.state.reviewWords];
    let added = false;
    for (const w of words) {
      if (typeof w !== "string" || w.trim() === "" || w.length > REVIEW_WORD_MAX) continue;
      const lower = w.toLowerCase();
      if (next.some((x) => x.toLowerCase() === lower)) continue;
      next.push(w);
      added = true;
    }
    if (!added) return;
    this.setReview(next.slice(-REVIEW_LIMIT));
  }

  removeReviewWord(word: string): void {
    this.setReview(this.state.reviewWords.filter((w) => w !== word));
  }

  clearReview(): void {
    this.setReview([]);
  }

  private setReview(words: string[]): void {
    this.update({ reviewWords: words });
    writeStored("reviewWords", words);
  }

  /** The Read aloud button. */
  async readAloudFromButton(): Promise<void> {
    if (this.state.readText.trim() === "") {
      this.update({ readError: "Enter some text to read aloud first." });
      return;
    }
    await this.deps.beforeRead?.();
    await this.readAloud();
  }

  /** Has the second provider read the text aloud through the player. */
  async readAloud(): Promise<void> {
    const text = this.state.readText.trim();
    if (text === "") {
      this.update({ readError: "Enter some text to read aloud first." });
      return;
    }
    this.update({ readError: null });
    try {
      await this.deps.bridge.commands.ttsPlay({
        text,
        language: READ_LANGUAGE,
        voice: READ_VOICE,
        apiKey: this.deps.apiKey(),
      });
    } catch (e) {
      (this.deps.log ?? console).error("[TTS] Error:", e);
      this.update({ readError: `TTS failed: ${errorText(e)}` });
    }
  }
}
