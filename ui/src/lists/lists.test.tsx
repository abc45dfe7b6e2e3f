import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { flagCountry, flagPath } from "./flags";
import { LANGUAGE_FLAG_CODES, LANGUAGES, VOICES } from "./languages";
import { filterLanguages, LanguageDropdown } from "./LanguageDropdown";
import { LanguageFlag } from "./LanguageFlag";
import { VoiceSelect } from "./VoiceSelect";

afterEach(cleanup);

describe("lists", () => {
  it("hold 97 languages in name order with unique codes, 29 voices and 107 flag entries", () => {
    expect(LANGUAGES).toHaveLength(97);
    const names = LANGUAGES.map((l) => l.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, "en")));
    expect(new Set(LANGUAGES.map((l) => l.code)).size).toBe(97);
    expect(LANGUAGES.find((l) => l.name === "Hebrew")?.code).toBe("iw");
    expect(VOICES).toHaveLength(29);
    expect(VOICES[1]).toEqual({ id: "Puck", name: "Puck — Upbeat, Middle pitch" });
    expect(VOICES.every((v) => v.name.startsWith(`${v.id} — `))).toBe(true);
    expect(Object.keys(LANGUAGE_FLAG_CODES)).toHaveLength(107);
    expect(Object.values(LANGUAGE_FLAG_CODES).every((c) => /^[a-z]{2}$/.test(c))).toBe(true);
  });

  it.each([
    ["pt-BR", "br"],
    ["zh-Hant", "tw"],
    ["xx-YY", "xx"],
    ["iw", "il"],
    ["en", "gb"],
    // Codes that are also another country's code, or no country's: a country where the language is spoken.
    ["as", "in"],
    ["my", "mm"],
    ["ga", "ie"],
    ["tk", "tm"],
    ["om", "et"],
    ["ps", "af"],
    ["st", "ls"],
    ["tn", "bw"],
    ["ku", "iq"],
    ["qu", "pe"],
    ["rm", "ch"],
    ["fy", "nl"],
    ["wo", "sn"],
    ["yo", "ng"],
    ["fo", "fo"],
    ["so", "so"],
  ])("%s shows the flag of %s", (code, country) => {
    expect(flagCountry(code)).toBe(country);
  });

  it("looks only for two lower-case letters among its own files", () => {
    expect(flagPath("br")).toBe("/flags/br.svg");
    expect(flagPath("BR")).toBeNull();
    expect(flagPath("../x")).toBeNull();
  });

  it("searches names and codes in any case", () => {
    const vi = filterLanguages("vi").map((l) => l.code);
    expect(vi).toContain("vi");
    expect(vi).toEqual(LANGUAGES.filter((l) => /vi/i.test(l.name) || l.code.includes("vi")).map((l) => l.code));
    expect(filterLanguages("GERM").map((l) => l.name)).toEqual(["German"]);
  });
});

describe("LanguageFlag", () => {
  it("stays the globe after a failed image, also when the code changes", () => {
    const { container, rerender } = render(<LanguageFlag code="fr" size={20} />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("src")).toBe("/flags/fr.svg");
    expect(img.getAttribute("height")).toBe("15");
    fireEvent.error(img);
    expect(container.textContent).toBe("🌐");
    rerender(<LanguageFlag code="de" size={20} />);
    expect(container.querySelector("img")).toBeNull();
  });
});

describe("language dropdown", () => {
  function Harness({ initial = "fr" }) {
    const [code, setCode] = useState(initial);
    return (
      <div>
        <span data-testid="code">{code}</span>
        <button type="button">outside</button>
        <LanguageDropdown value={code} onChange={setCode} />
      </div>
    );
  }

  it("opens with a focused search, picks with the arrow keys and Enter", () => {
    const { container, getByTestId } = render(<Harness />);
    fireEvent.click(container.querySelector(".lang-dropdown-trigger")!);
    const search = container.querySelector(".lang-dropdown-search") as HTMLInputElement;
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: "sw" } });
    const shown = [...container.querySelectorAll(".lang-dropdown-item")].map((e) => e.textContent);
    expect(shown).toEqual(["Swahili", "Swedish", "Tswana"]);
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.keyDown(search, { key: "ArrowDown" });
    fireEvent.keyDown(search, { key: "ArrowUp" });
    fireEvent.keyDown(search, { key: "Enter" });
    expect(getByTestId("code").textContent).toBe("sv");
    expect(container.querySelector(".lang-dropdown-menu")).toBeNull();
    expect(container.querySelector(".lang-dropdown-name")?.textContent).toBe("Swedish");
    expect(document.activeElement).toBe(container.querySelector(".lang-dropdown-trigger"));
  });

  it("closes on Escape and on a press outside; an unknown code shows no name", () => {
    const { container } = render(<Harness initial="xx" />);
    expect(container.querySelector(".lang-dropdown-name")?.textContent).toBe("");
    fireEvent.click(container.querySelector(".lang-dropdown-trigger")!);
    fireEvent.keyDown(container.querySelector(".lang-dropdown-search")!, { key: "Escape" });
    expect(container.querySelector(".lang-dropdown-menu")).toBeNull();
    expect(document.activeElement).toBe(container.querySelector(".lang-dropdown-trigger"));
    fireEvent.click(container.querySelector(".lang-dropdown-trigger")!);
    act(() => {
      fireEvent.mouseDown(container.querySelector("button")!);
    });
    expect(container.querySelector(".lang-dropdown-menu")).toBeNull();
  });
});

describe("voice select", () => {
  it("lists the voices and shows the first one for an unknown id", () => {
    const { container, rerender } = render(<VoiceSelect value="Kore" onChange={() => {}} />);
    const select = container.querySelector("select")!;
    expect(select.options).toHaveLength(29);
    expect(select.value).toBe("Kore");
    rerender(<VoiceSelect value="Nobody" onChange={() => {}} />);
    expect(select.value).toBe("Zephyr");
  });
});
