import { cleanup, render } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App } from "./App";
import { firstScreen } from "./firstScreen";
import { withFirstScreen } from "./firstScreenShell";

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("style");
  document.documentElement.removeAttribute("data-app-mode");
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Each element's tag and classes, in document order.
const outline = (root: Element) =>
  [...root.querySelectorAll("*")].map((e) => `${e.tagName.toLowerCase()}.${[...e.classList].sort().join(".")}`);

describe("the first screen in the shell", () => {
  it("is the page's first render, outside the application, with the theme on the root element", () => {
    const first = firstScreen();
    expect(first.rootAttributes["data-theme"]).toMatch(/^\w+$/);
    const shell = document.createElement("div");
    shell.innerHTML = first.markup;
    expect(shell.querySelector(".start-btn")).not.toBeNull();

    // The page as the script first draws it, before any answer has come (the bridge is detached here too).
    document.documentElement.removeAttribute("data-theme");
    const { container } = render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    expect(outline(shell)).toEqual(outline(container));
    expect(document.documentElement.getAttribute("data-theme")).toBe(first.rootAttributes["data-theme"]);
  });

  it("has the page's first render in any other app mode beside it, for the host to serve in that mode", () => {
    const first = firstScreen();
    expect(first.rootAttributes["data-app-mode"]).toBe("agent");
    expect(document.documentElement.hasAttribute("data-app-mode")).toBe(false);
    const own = document.createElement("div");
    own.innerHTML = first.markup;
    const other = document.createElement("div");
    other.innerHTML = first.otherModesMarkup;
    // The tutor's mode row only in the default mode's; Start waits for the application list in the other.
    expect([!!own.querySelector(".tutor-panel"), !!other.querySelector(".tutor-panel")]).toEqual([true, false]);

    document.documentElement.setAttribute("data-app-mode", "reading");
    const { container } = render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    expect(outline(other)).toEqual(outline(container));
  });

  const SHELL =
    '<!doctype html>\n<html lang="en">\n  <head></head>\n  <body>\n    <div id="root"></div>\n  </body>\n</html>';
  it.each([
    [
      "markup and the root's attributes",
      { markup: "<main>x</main>", rootAttributes: { "data-theme": "classic" }, otherModesMarkup: "<main>y</main>" },
      '<html lang="en" data-theme="classic">',
      '<div id="root"><main>x</main></div><template data-first-screen="other-modes"><main>y</main></template>',
    ],
    [
      "an attribute value that needs escaping",
      { markup: "", rootAttributes: { style: '--c: "a" & <b>' }, otherModesMarkup: "" },
      '<html lang="en" style="--c: &quot;a&quot; &amp; &lt;b&gt;">',
      '<div id="root"></div><template data-first-screen="other-modes"></template>',
    ],
  ])("writes %s into the shell", (_name, first, html, root) => {
    const out = withFirstScreen(SHELL, first);
    expect(out).toContain(html);
    expect(out).toContain(root);
    expect(out.match(/<div id="root">/g)).toHaveLength(1);
  });

  it.each([
    ["a shell without an empty root", '<html><body><div id="root">x</div></body></html>', "", /no empty root/],
    ["a first screen that draws a template", SHELL, "<template>t</template>", /draws a template/],
  ])("fails the build on %s", (_name, shell, otherModesMarkup, error) => {
    expect(() => withFirstScreen(shell, { markup: "", rootAttributes: {}, otherModesMarkup })).toThrow(error);
  });
});
