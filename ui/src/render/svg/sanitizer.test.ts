import { afterEach, describe, expect, it, vi } from "vitest";
import { CORPUS, S, XLINK, box, cleanlinessFault } from "./corpus";
import { SVG_NS, SvgSanitizer, sanitizeSvg } from "./sanitizer";

// jsdom parsing and property runs are slow on a loaded machine; no test here is about speed.
vi.setConfig({ testTimeout: 60_000 });

const expectClean = (markup: string) => expect(cleanlinessFault(markup)).toBeNull();

describe("SvgSanitizer corpus", () => {
  it.each(CORPUS)("%s", (_name, text) => {
    const out = sanitizeSvg(text);
    if (out !== null) expectClean(out);
  });

  it("keeps the drawing around a removed script and handler", () => {
    const out = sanitizeSvg(`<svg ${S}><script>x()</script><rect onclick="x()" x="1" width="5" height="6"/></svg>`)!;
    expect(out).toBe(`<svg xmlns="${SVG_NS}"><rect x="1" width="5" height="6"/></svg>`);
  });

  it.each([
    ["an entity declaration", `<!DOCTYPE svg [<!ENTITY a "x">]><svg ${S}>${box}</svg>`],
    ["a bare entity outside a doctype", `<!ENTITY a "x"><svg ${S}>${box}</svg>`],
    ["20,001 characters", `<svg ${S}>${box}</svg>`.padEnd(20001, " ")],
    ["no svg element", `<div>hello</div>`],
    ["empty text", ``],
  ])("gives nothing for %s", (_name, text) => {
    expect(sanitizeSvg(text)).toBeNull();
  });

  it("drops a plain DOCTYPE line", () => {
    const out = sanitizeSvg(
      `<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">\n<svg ${S} viewBox="0 0 5 5">${box}</svg>`,
    );
    expect(out).toContain("<rect");
    expect(out).not.toContain("DOCTYPE");
  });

  it("refuses 50,000 nested groups and cleans deep nesting without recursion", () => {
    expect(sanitizeSvg(`<svg ${S}>${"<g>".repeat(50000)}`)).toBeNull();
    const deep = `<svg ${S} viewBox="0 0 5 5">${"<g onclick='x'>".repeat(300)}<script>x</script>${box}`;
    const out = sanitizeSvg(deep)!;
    expectClean(out);
    expect(out.match(/<g>/g)).toHaveLength(300);
    expect(out).toContain("<rect");
  });

  it("takes the lenient road for missing end tags and a root outside the namespace", () => {
    const lenient = sanitizeSvg(`<svg viewBox="0 0 10 10"><rect width="5" height="5"><circle r="2">`)!;
    expect(lenient).toContain(`xmlns="${SVG_NS}"`);
    expect(lenient).toContain("<circle");
  });
});

describe("SvgSanitizer references", () => {
  it("keeps in-document references and drops the others", () => {
    const out = sanitizeSvg(
      `<svg ${S} ${XLINK} viewBox="0 0 9 9"><defs><circle id="a" r="3"/></defs><use href="#a"/><use xlink:href="#a"/><use href="other.svg#a"/></svg>`,
    )!;
    const doc = new DOMParser().parseFromString(out, "image/svg+xml");
    const uses = Array.from(doc.getElementsByTagName("use"));
    expect(uses.map((u) => u.getAttribute("href") ?? u.getAttributeNS("http://www.w3.org/1999/xlink", "href"))).toEqual(
      ["#a", "#a", null],
    );
  });

  it("keeps gradients and clip paths with the paints that use them", () => {
    const text =
      `<svg ${S} viewBox="0 0 10 10"><defs><linearGradient id="g"><stop offset="0" stop-color="red"/>` +
      `<stop offset="1" stop-color="blue"/></linearGradient><clipPath id="c"><rect width="5" height="5"/></clipPath></defs>` +
      `<rect width="10" height="10" fill="url(#g)" clip-path="url( '#c' )"/></svg>`;
    const out = sanitizeSvg(text)!;
    expect(out).toContain('fill="url(#g)"');
    expect(out).toContain(`clip-path="url( '#c' )"`);
    expect(out.match(/<stop /g)).toHaveLength(2);
    expect(out).toContain("<clipPath");
  });
});

describe("SvgSanitizer degenerate shapes", () => {
  it.each([
    [`<rect width="0" height="5"/>`, false],
    [`<rect height="5"/>`, false],
    [`<rect width="50%" height="5"/>`, true],
    [`<line x1="1" y1="1" x2="1" y2="1"/>`, false],
    [`<line x1="1" y1="1" x2="1"/>`, false],
    [`<line x1="1" y1="1" x2="2" y2="1"/>`, true],
    [`<circle r="0"/>`, false],
    [`<circle r="abc"/>`, false],
    [`<circle r="2"/>`, true],
    [`<ellipse rx="2" ry="0"/>`, false],
    [`<polyline points="1,1 2"/>`, false],
    [`<polyline points="1,1 2,2"/>`, true],
    [`<polygon points="0,0 5,5"/>`, false],
    [`<polygon points=" 0 0, 5 5 ,9 0 "/>`, true],
    [`<path d="  "/>`, false],
    [`<path d="M0 0L5 5"/>`, true],
    [`<text x="1">   </text>`, false],
    [`<text x="1"> <tspan>hi</tspan></text>`, true],
  ])("%s kept: %s", (shape, kept) => {
    const out = sanitizeSvg(`<svg ${S} viewBox="0 0 9 9"><g>${shape}</g></svg>`)!;
    const doc = new DOMParser().parseFromString(out, "image/svg+xml");
    const g = doc.getElementsByTagName("g")[0];
    expect(g).toBeDefined(); // an emptied group stays
    expect(g.children.length).toBe(kept ? 1 : 0);
  });
});

describe("SvgSanitizer view box", () => {
  const proto = () =>
    (window as unknown as { SVGElement: { prototype: Record<string, unknown> } }).SVGElement.prototype;
  afterEach(() => {
    delete proto().getBBox;
    vi.restoreAllMocks();
  });

  it("measures a drawing without a view box, with the margin", () => {
    let measuredInPage = false;
    proto().getBBox = function (this: Element) {
      measuredInPage = this.isConnected && document.body.contains(this);
      return { x: 10, y: 20, width: 100, height: 50 };
    };
    const out = sanitizeSvg(`<svg ${S}><rect x="10" y="20" width="100" height="50"/></svg>`)!;
    const root = new DOMParser().parseFromString(out, "image/svg+xml").documentElement;
    expect(measuredInPage).toBe(true);
    expect(root.getAttribute("viewBox")).toBe("-18 -8 156 106");
    expect(root.getAttribute("width")).toBe("156");
    expect(root.getAttribute("height")).toBe("106");
    expect(document.body.children.length).toBe(0);
  });

  it.each([
    [
      "throws",
      () => {
        throw new Error("not rendered");
      },
    ],
    ["is empty", () => ({ x: 0, y: 0, width: 0, height: 0 })],
    ["is not finite", () => ({ x: NaN, y: 0, width: 5, height: 5 })],
  ])("leaves no view box and no holder when the measurement %s", (_name, getBBox) => {
    proto().getBBox = getBBox;
    const out = sanitizeSvg(`<svg ${S}>${box}</svg>`)!;
    expect(out).not.toContain("viewBox");
    expect(document.body.children.length).toBe(0);
  });

  it("copies a lower-case viewbox and keeps the size", () => {
    const out = sanitizeSvg(`<svg ${S} viewbox="0 0 40 30" width="400" height="300">${box}</svg>`)!;
    const root = new DOMParser().parseFromString(out, "image/svg+xml").documentElement;
    expect(root.getAttribute("viewBox")).toBe("0 0 40 30");
    expect(root.getAttribute("width")).toBe("400");
    expect(root.getAttribute("height")).toBe("300");
  });

  it("uses the page it is given for measuring", () => {
    const page = document.implementation.createHTMLDocument("");
    const holderSeen: string[] = [];
    proto().getBBox = function (this: Element) {
      holderSeen.push((this.parentElement as HTMLElement).style.cssText);
      return { x: 0, y: 0, width: 10, height: 10 };
    };
    new SvgSanitizer(page).sanitize(`<svg ${S}>${box}</svg>`);
    expect(holderSeen).toHaveLength(1);
    expect(holderSeen[0]).toContain("visibility: hidden");
    expect(page.body.children.length).toBe(0);
  });
});
