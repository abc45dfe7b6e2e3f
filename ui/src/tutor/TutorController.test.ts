import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bridge, FakeBridge } from "../bridge";
import { readStored } from "../settings/storage";
import { TutorController } from "./TutorController";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

const tutor = (fake = new FakeBridge()) =>
  new TutorController({ bridge: new Bridge(fake), apiKey: () => "key-1", log: { error: () => {} } });

describe("review list", () => {
  it("adds ignoring case, removes with exact case, and stores each change", () => {
    const t = tutor();
    t.addReviewWords(["Cat", "dog", "cat"]);
    expect(t.getSnapshot().reviewWords).toEqual(["Cat", "dog"]);
    expect(readStored("reviewWords", null)).toEqual(["Cat", "dog"]);
    localStorage.clear();
    t.addReviewWords(["CAT", "Dog"]);
    expect(readStored("reviewWords", null)).toBeNull(); // nothing new, nothing stored
    t.removeReviewWord("cat");
    expect(t.getSnapshot().reviewWords).toEqual(["Cat", "dog"]);
    t.removeReviewWord("Cat");
    expect(t.getSnapshot().reviewWords).toEqual(["dog"]);
  });

  it("drops the oldest at the 121st word and skips words over 80 characters", () => {
    const t = tutor();
    t.addReviewWords(Array.from({ length: 120 }, (_, i) => `w${i}`));
    t.addReviewWords(["w120", "x".repeat(81), 42]);
    const words = t.getSnapshot().reviewWords;
    expect(words).toHaveLength(120);
    expect(words[0]).toBe("w1");
    expect(words.at(-1)).toBe("w120");
  });

  it("starts from the stored list, keeping only texts", () => {
    localStorage.setItem("kyvelmora.reviewWords", JSON.stringify(["a", 1, { b: 2 }, "c"]));
    expect(tutor().getSnapshot().reviewWords).toEqual(["a", "c"]);
  });
});

describe("read aloud", () => {
  it.each([
    ["   ", null, "Enter some text to read aloud first.", 0],
    ["  Hello there ", "ok", null, 1],
    ["Hello", { fail: "X" }, "TTS failed: X", 1],
  ] as const)("%j answering %j shows %j", async (text, answer, error, calls) => {
    const fake = new FakeBridge();
    if (answer && typeof answer === "object") fake.fail("tts_play", answer.fail);
    else fake.answer("tts_play", answer);
    const t = tutor(fake);
    t.setReadText(text);
    await t.readAloud();
    expect(t.getSnapshot().readError).toBe(error);
    expect(fake.argsOf("tts_play")).toHaveLength(calls);
    if (calls)
      expect(fake.argsOf("tts_play")[0]).toEqual({ text: text.trim(), language: "en", voice: "Maya", apiKey: "key-1" });
  });

  it("the button fades the volume in before reading", async () => {
    const order: string[] = [];
    const fake = new FakeBridge().answer("tts_play", () => {
      order.push("tts");
      return "ok";
    });
    const t = new TutorController({
      bridge: new Bridge(fake),
      apiKey: () => "k",
      beforeRead: async () => {
        order.push("fade");
      },
    });
    t.setReadText("Hi");
    await t.readAloudFromButton();
    expect(order).toEqual(["fade", "tts"]);
  });
});
