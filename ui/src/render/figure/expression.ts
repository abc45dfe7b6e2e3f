// The little expression language of function plots: numbers, x, pi, e, + - * / ^, and a fixed set of functions.
// Compiled into closures; nothing is ever evaluated as script.

export type Fn = (x: number) => number;

export const MAX_EXPRESSION_LENGTH = 400;

const FUNCTIONS: Record<string, (args: number[]) => number> = {
  sin: (a) => Math.sin(a[0]),
  cos: (a) => Math.cos(a[0]),
  tan: (a) => Math.tan(a[0]),
  asin: (a) => Math.asin(a[0]),
  acos: (a) => Math.acos(a[0]),
  atan: (a) => Math.atan(a[0]),
  sinh: (a) => Math.sinh(a[0]),
  cosh: (a) => Math.cosh(a[0]),
  tanh: (a) => Math.tanh(a[0]),
  sqrt: (a) => Math.sqrt(a[0]),
  abs: (a) => Math.abs(a[0]),
  floor: (a) => Math.floor(a[0]),
  ceil: (a) => Math.ceil(a[0]),
  exp: (a) => Math.exp(a[0]),
  ln: (a) => Math.log(a[0]),
  log: (a) => (a.length === 1 ? Math.log10(a[0]) : Math.log(a[0]) / Math.log(a[1])),
  min: (a) => Math.min(...a),
  max: (a) => Math.max(...a),
};

type Token = { kind: "op"; text: string } | { kind: "num"; value: number } | { kind: "name"; text: string };

class Invalid extends Error {}

function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  const number = /(?:\d+(?:\.\d+)?|\.\d+)(?:[eE][+-]?\d+)?/y;
  const name = /[A-Za-z_]+/y;
  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (/\s/.test(ch)) {
      i++;
    } else if ("+-*/^(),".includes(ch)) {
      tokens.push({ kind: "op", text: ch });
      i++;
    } else {
      number.lastIndex = name.lastIndex = i;
      const num = number.exec(text);
      const word = num ? null : name.exec(text);
      if (num) {
        tokens.push({ kind: "num", value: Number(num[0]) });
        i = number.lastIndex;
      } else if (word) {
        const lower = word[0].toLowerCase();
        if (!(lower in FUNCTIONS) && !["x", "pi", "e"].includes(lower)) throw new Invalid();
        tokens.push({ kind: "name", text: lower });
        i = name.lastIndex;
      } else {
        throw new Invalid();
      }
    }
  }
  return tokens;
}

// Recursive descent, loosest to tightest: sum, product, unary minus, power (right-associative), primary.
class Parser {
  private pos = 0;
  constructor(private readonly tokens: Token[]) {}

  parse(): Fn {
    const f = this.sum();
    if (this.pos !== this.tokens.length) throw new Invalid();
    return f;
  }

  private peekOp(...ops: string[]): string | null {
    const t = this.tokens[this.pos];
    return t?.kind === "op" && ops.includes(t.text) ? t.text : null;
  }

  private expectOp(op: string): void {
    if (!this.peekOp(op)) throw new Invalid();
    this.pos++;
  }

  private sum(): Fn {
    let left = this.product();
    for (let op = this.peekOp("+", "-"); op; op = this.peekOp("+", "-")) {
      this.pos++;
      const a = left;
      const b = this.product();
      left = op === "+" ? (x) => a(x) + b(x) : (x) => a(x) - b(x);
    }
    return left;
  }

  private product(): Fn {
    let left = this.unary();
    for (let op = this.peekOp("*", "/"); op; op = this.peekOp("*", "/")) {
      this.pos++;
      const a = left;
      const b = this.unary();
      left = op === "*" ? (x) => a(x) * b(x) : (x) => a(x) / b(x);
    }
    return left;
  }

  private unary(): Fn {
    if (this.peekOp("-")) {
      this.pos++;
      const a = this.unary();
      return (x) => -a(x);
    }
    return this.power();
  }

  private power(): Fn {
    const base = this.primary();
    if (!this.peekOp("^")) return base;
    this.pos++;
    const exponent = this.unary();
    return (x) => Math.pow(base(x), exponent(x));
  }

  private primary(): Fn {
    const t = this.tokens[this.pos++];
    if (!t) throw new Invalid();
    if (t.kind === "num") {
      const v = t.value;
      return () => v;
    }
    if (t.kind === "op") {
      if (t.text !== "(") throw new Invalid();
      const inner = this.sum();
      this.expectOp(")");
      return inner;
    }
    switch (t.text) {
      case "x":
        return (x) => x;
      case "pi":
        return () => Math.PI;
      case "e":
        return () => Math.E;
    }
    const apply = FUNCTIONS[t.text];
    this.expectOp("(");
    const args = [this.sum()];
    while (this.peekOp(",")) {
      this.pos++;
      args.push(this.sum());
    }
    this.expectOp(")");
    return (x) => apply(args.map((arg) => arg(x)));
  }
}

// A function of x, or null for a text outside the language.
export function compileExpression(text: string): Fn | null {
  if (text.length > MAX_EXPRESSION_LENGTH) return null;
  try {
    const f = new Parser(tokenize(text)).parse();
    f(0);
    return f;
  } catch (e) {
    if (e instanceof Invalid || e instanceof RangeError) return null;
    throw e;
  }
}
