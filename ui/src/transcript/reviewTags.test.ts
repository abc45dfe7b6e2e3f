import { describe, expect, it } from "vitest";
import { ReviewTagSplitter } from "./reviewTags";

describe("ReviewTagSplitter", () => {
  it.each([
    // deltas, shown pieces, words
    [["Good [REV", "IEW: apple] job"], ["Good ", " job"], ["apple"]],
    [["[review: Apple] ok"], [" ok"], ["Apple"]],
    [["a [REVIEW:] b"], ["a [REVIEW:] b"], []],
    [["a [REVIEW: x\ny] b"], ["a [REVIEW: x\ny] b"], []],
    [["a [REVIEW:   ] b"], ["a  b"], []],
    [["[note] [REVIEW: one][REVIEW: two ]"], ["[note] "], ["one", "two"]],
    [["x [", "REVIEW: y]"], ["x ", ""], ["y"]],
    [["x [Rev"], ["x [Rev"], []],
    [["x [REVIEW: " + "w".repeat(81)], ["x [REVIEW: " + "w".repeat(81)], []],
    [["[REVIEW: " + "w".repeat(81) + "]"], ["[REVIEW: " + "w".repeat(81) + "]"], []],
    [["[REVIEW: <b>bold</b>]"], [""], ["<b>bold</b>"]],
    [["[[REVIEW: a]"], ["[[REVIEW: a]"], []],
  ] as [string[], string[], string[]][])("%j", (deltas, shown, words) => {
    const splitter = new ReviewTagSplitter();
    const got = deltas.map((d) => splitter.split(d));
    expect(got.map((g) => g.text)).toEqual(shown);
    expect(got.flatMap((g) => g.words)).toEqual(words);
  });

  it("holds an unfinished tag across any number of deltas", () => {
    const splitter = new ReviewTagSplitter();
    expect(splitter.split("a [R").text).toBe("a ");
    expect(splitter.split("EVIEW: ca").text).toBe("");
    expect(splitter.heldTag).toBe("[REVIEW: ca");
    expect(splitter.split("t] b")).toEqual({ text: " b", words: ["cat"] });
  });

  it("scans thousands of unclosed brackets once", () => {
    const text = "[x".repeat(50_000);
    expect(new ReviewTagSplitter().split(text).text).toBe(text);
  });
});
