// Review tags («[REVIEW: word]») in the tutor's text: cut out of what is shown, their words handed to the review
// list. A tag split across deltas is held back (up to 80 characters) and joined with the next delta.
const TAG_START = "[REVIEW:";
const HOLD_LIMIT = 80;
/** Longer words are no review words: their tag stays in the text as written. */
export const REVIEW_WORD_LIMIT = 80;
const TAG = /^\[REVIEW:\s*([^\r\n]+)\]$/i;

export class ReviewTagSplitter {
  private held = "";

  /** The beginning of a tag whose end has not arrived yet. */
  get heldTag(): string {
    return this.held;
  }

  split(input: string): { text: string; words: string[] } {
    const text = this.held + input;
    this.held = "";
    const out: string[] = [];
    const words: string[] = [];
    let pos = 0;
    // Once no "]" follows some "[", none follows any later one either.
    let closeless = false;
    for (;;) {
      const open = text.indexOf("[", pos);
      if (open === -1) {
        out.push(text.slice(pos));
        break;
      }
      out.push(text.slice(pos, open));
      const close = closeless ? -1 : text.indexOf("]", open + 1);
      if (close === -1) {
        closeless = true;
        const tail = text.slice(open, open + HOLD_LIMIT + 1);
        if (tail.length <= HOLD_LIMIT && (tail.startsWith(TAG_START) || TAG_START.startsWith(tail))) {
          this.held = tail;
          break;
        }
        out.push("[");
        pos = open + 1;
        continue;
      }
      const candidate = text.slice(open, close + 1);
      const m = TAG.exec(candidate);
      const word = m ? m[1].trim() : "";
      if (!m || word.length > REVIEW_WORD_LIMIT) out.push(candidate);
      else if (word !== "") words.push(word);
      pos = close + 1;
    }
    return { text: out.join(""), words };
  }
}
