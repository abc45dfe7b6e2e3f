// The typesetter loads with the first formula: what comes before it shows the fallback and is typeset in place.
import { afterEach, describe, expect, it, vi } from "vitest";
import { markupFaults } from "../../checks/markupProperty";

// A fresh copy of the module, whose typesetter has not been loaded yet.
async function freshRenderer() {
  vi.resetModules();
  return import("./renderFormula");
}

afterEach(() => {
  document.body.replaceChildren();
});

describe("the typesetter, loaded when the first formula needs it", () => {
  it("shows formulas that come before it in the fallback and typesets them in place once it has loaded", async () => {
    const { renderFormulaHtml, loadTypesetter } = await freshRenderer();
    const box = document.body.appendChild(document.createElement("div"));
    box.innerHTML = `${renderFormulaHtml("x^2", false)} and ${renderFormulaHtml("\\frac{a}{b}", true)}`;
    const slots = [...box.querySelectorAll<HTMLElement>(".formula-slot")];
    expect(slots).toHaveLength(2);
    expect(box.querySelector(".katex")).toBeNull();
    expect(box.querySelectorAll(".formula-math")).toHaveLength(2);
    expect(markupFaults(box.innerHTML)).toEqual([]);

    await loadTypesetter();
    // The same slot elements (whoever holds them still holds the formula), now holding the typeset formulas.
    expect([...box.querySelectorAll<HTMLElement>(".formula-slot")]).toEqual(slots);
    expect(slots.map((s) => s.classList.contains("formula-waiting"))).toEqual([false, false]);
    expect(slots[0].querySelector(".katex")).not.toBeNull();
    expect(slots[0].querySelector(".katex-display")).toBeNull();
    expect(slots[1].querySelector(".katex-display")).not.toBeNull();
    expect(box.querySelector(".formula-math")).toBeNull();
    // From now on formulas are typeset at once, without a slot.
    const later = renderFormulaHtml("x^2", false);
    expect(later).toContain('class="katex"');
    expect(later).not.toContain("formula-slot");
    expect(slots[0].innerHTML).toBe(later);
  });

  it("typesets a formula that was cleared before the typesetter arrived and brought back by Undo after it", async () => {
    const { renderFormulaHtml, loadTypesetter } = await freshRenderer();
    const { TranscriptView } = await import("../../transcript/transcriptView");
    const { ManualFrames } = await import("../../transcript/testFrames");
    const container = document.body.appendChild(document.createElement("div"));
    const frames = new ManualFrames();
    const view = new TranscriptView(container, {
      modes: () => ({ appMode: "translate", tutorMode: "talk" }),
      render: (text) => `${text} ${renderFormulaHtml("x^2", false)} ${renderFormulaHtml("a<b", true)}`,
      frames,
      paint: { loadImage: () => new Promise(() => {}), pixelRatio: () => 1 },
      trace: () => {},
    });
    view.onTranscriptText("Square:");
    frames.run(2000);
    expect(container.querySelectorAll(".formula-waiting")).toHaveLength(2);

    view.clearTranscript();
    await loadTypesetter();
    view.undoClearTranscript();
    expect(container.querySelector(".formula-waiting")).toBeNull();
    expect(container.querySelectorAll(".katex")).toHaveLength(2);
    expect(container.querySelector(".katex-display")).not.toBeNull();
    expect(container.querySelector(".formula-math")).toBeNull();
  });

  it("leaves what the typesetter never draws to the fallback, without waiting for it", async () => {
    const { renderFormulaHtml } = await freshRenderer();
    const html = renderFormulaHtml("x".repeat(3000), false);
    expect(html).not.toContain("formula-slot");
    expect(html).toContain("formula-math");
  });
});
