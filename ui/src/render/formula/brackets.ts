// Small scanners shared by the formula normaliser and the fallback renderer.

export function isAsciiAlnum(ch: string | undefined): boolean {
  return ch !== undefined && ch.length === 1 && /[A-Za-z0-9]/.test(ch);
}

export function isAsciiLetter(ch: string | undefined): boolean {
  return ch !== undefined && ch.length === 1 && /[A-Za-z]/.test(ch);
}

export interface BracketMatch {
  content: string;
  // Index of the closing bracket, or the text's length when the group never closes.
  end: number;
}

// `start` is the index just after an opening bracket.
export function matchBracket(text: string, start: number, open: string, close: string): BracketMatch {
  let depth = 1;
  for (let i = start; i < text.length; i++) {
    const ch = text[i];
    if (ch === open) depth++;
    else if (ch === close && --depth === 0) return { content: text.slice(start, i), end: i };
  }
  return { content: text.slice(start), end: text.length };
}

// Splits at commas outside parentheses; a stray ")" never makes the depth negative.
export function splitTopLevelCommas(text: string): string[] {
  const pieces: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === "(") depth++;
    else if (ch === ")") depth = Math.max(0, depth - 1);
    else if (ch === "," && depth === 0) {
      pieces.push(text.slice(from, i));
      from = i + 1;
    }
  }
  pieces.push(text.slice(from));
  return pieces;
}

/**
 * The closing bracket of every "(" and "{" of one text, found in one pass, so that a parser that descends into
 * nested groups never rescans the rest of the text. `close(open, limit)` answers as `matchBracket` does over the
 * text cut at `limit`: the matching bracket's index, or `limit` when the group does not close before it.
 */
export class BracketPairs {
  private readonly match: Int32Array;

  constructor(text: string) {
    this.match = new Int32Array(text.length).fill(-1);
    const stacks: Record<string, number[]> = { "(": [], "{": [] };
    const opener: Record<string, string> = { ")": "(", "}": "{" };
    for (let i = 0; i < text.length; i++) {
      const ch = text[i];
      if (ch === "(" || ch === "{") stacks[ch].push(i);
      else if (ch === ")" || ch === "}") {
        const open = stacks[opener[ch]].pop();
        if (open !== undefined) this.match[open] = i;
      }
    }
  }

  /** `open` is the index of the opening bracket itself. */
  close(open: number, limit: number): number {
    const at = this.match[open];
    return at === -1 || at >= limit ? limit : at;
  }
}
