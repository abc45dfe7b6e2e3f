// Forward-only substring search over one text. A renderer walks its text once with a rising cursor; remembering
// each needle's last answer keeps repeated searches (a run of "$", a "\[" that never closes) linear in the text.
export class TextFinder {
  private readonly found = new Map<string, { from: number; at: number }>();

  constructor(readonly text: string) {}

  /** The first index at or after `from` where `needle` starts, or -1. `from` must not go back between calls. */
  indexOf(needle: string, from: number): number {
    const last = this.found.get(needle);
    // The last answer still holds while `from` has not passed it (and a miss holds for everything later).
    if (last && from >= last.from && (last.at === -1 || from <= last.at)) return last.at;
    const at = this.text.indexOf(needle, from);
    this.found.set(needle, { from, at });
    return at;
  }
}
