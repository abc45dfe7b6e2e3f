import { describe, expect, it, vi } from "vitest";
import { readInteger, readList, readNumber, readPair } from "./readers";
import { escapeMarkup, formatNumber, SvgBuilder } from "./svgBuilder";

// jsdom parsing and property runs are slow on a loaded machine; no test here is about speed.
vi.setConfig({ testTimeout: 60_000 });

describe("value readers", () => {
  it.each([
    ["100px", 100],
    ["1,5", 1.5],
    ["x=2", 7],
    [" 80 ", 80],
    ["-3.5e2", -350],
    ["(42)", 42],
    ["½", 7],
    ["", 7],
    ["abc", 7],
    ["1e999", 7],
    [".5", 0.5],
    ["3 4", 34],
  ])("readNumber(%j) is %d", (value, expected) => {
    expect(readNumber(value, 7)).toBe(expected);
  });

  it("readNumber gives the default for an absent value", () => {
    expect(readNumber(undefined, 7)).toBe(7);
  });

  it.each([
    ["A B C", ["A", "B", "C"]],
    [" a,b;;c\t d ", ["a", "b", "c", "d"]],
    ["", []],
  ])("readList(%j)", (value, expected) => {
    expect(readList(value)).toEqual(expected);
  });

  it.each([
    ["(160, 240)", [160, 240]],
    ["160,240", [160, 240]],
    ["160 240", [1, 2]],
    ["x: -5.5 ,  7", [-5.5, 7]],
    ["1.5.3, 4", [5.3, 4]],
    ["12-3,4", [-3, 4]],
    ["1e3,4", [3, 4]],
    ["9".repeat(20000), [1, 2]],
  ])("readPair(%j)", (value, expected) => {
    expect(readPair(value, [1, 2])).toEqual(expected);
  });

  it.each([
    ["6", 6],
    ["  -3", -3],
    ["+4", 4],
    ["six", null],
    ["6.0", null],
    ["6x", null],
    ["", null],
  ])("readInteger(%j)", (value, expected) => {
    expect(readInteger(value)).toBe(expected);
  });
});

describe("formatNumber and escaping", () => {
  it.each([
    [12, "12"],
    [12.5, "12.5"],
    [-3.25, "-3.25"],
    [12.345, "12.35"],
    [1.005, "1.01"],
    [2.675, "2.68"],
    [-3.245, "-3.24"],
    [-3.2451, "-3.25"],
    [-0.001, "0"],
    [-0, "0"],
    [0.004999, "0"],
    [1e-7, "0"],
    [123456.789, "123456.79"],
    [NaN, "0"],
    [Infinity, "0"],
    [1e21, "1e+21"],
  ])("formatNumber(%d) is %s", (n, text) => {
    expect(formatNumber(n)).toBe(text);
  });

  it("escapes attribute values and texts", () => {
    expect(escapeMarkup(`<b onclick=x>&"`)).toBe("&lt;b onclick=x&gt;&amp;&quot;");
    expect(escapeMarkup(`a"<`, false)).toBe('a"&lt;');
    const b = new SvgBuilder();
    b.text(0, 0, `<b onclick=x>&"`);
    b.line(0, 0, 1, 1, `red" onload="x`);
    const svg = b.svg()!;
    expect(svg).toContain('>&lt;b onclick=x&gt;&amp;"</text>');
    expect(svg).toContain('stroke="red&quot; onload=&quot;x"');
  });
});

describe("SvgBuilder", () => {
  it("fits the view box around everything noted, with a margin", () => {
    const b = new SvgBuilder();
    b.line(0, 0, 100, 50, "#333", 2);
    expect(b.svg()).toBe(
      '<svg viewBox="-27 -27 154 104" xmlns="http://www.w3.org/2000/svg">\n' +
        '<line x1="0" y1="0" x2="100" y2="50" stroke="#333" stroke-width="2"/>\n</svg>',
    );
  });

  it("uses the default view box when nothing was drawn", () => {
    expect(new SvgBuilder().svg()).toContain('viewBox="0 0 400 300"');
  });

  it.each([
    ["start", 10, 10 + 16 * 0.62 * 4],
    ["middle", 10 - 8 * 0.62 * 4, 10 + 8 * 0.62 * 4],
    ["end", 10 - 16 * 0.62 * 4, 10],
  ] as const)("boxes %s-anchored text", (anchor, left, right) => {
    const b = new SvgBuilder();
    b.text(10, 20, "abcd", { size: 16, anchor });
    expect(b.x0).toBeCloseTo(left);
    expect(b.x1).toBeCloseTo(right);
    expect(b.y0).toBeCloseTo(20 - 16 * 0.7);
    expect(b.y1).toBeCloseTo(20 + 16 * 0.7);
  });

  it("writes arcs with the large-arc flag and skips short shapes", () => {
    const b = new SvgBuilder();
    b.arc(0, 0, 10, 0, 90);
    b.arc(0, 0, 10, 0, 270);
    b.polygon([
      [0, 0],
      [1, 1],
    ]);
    b.polyline([[0, 0]]);
    b.text(0, 0, "");
    expect(b.parts).toEqual([
      '<path d="M10 0 A10 10 0 0 1 0 10" fill="none" stroke="#333" stroke-width="1.5"/>',
      '<path d="M10 0 A10 10 0 1 1 0 -10" fill="none" stroke="#333" stroke-width="1.5"/>',
    ]);
  });

  it("refuses a document over 20,000 characters", () => {
    const b = new SvgBuilder();
    for (let i = 0; i < 400; i++) b.line(i, 0, i, 100);
    expect(b.svg()).toBeNull();
    expect(b.full).toBe(true);
  });
});
