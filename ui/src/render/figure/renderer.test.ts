import fc from "fast-check";
import { describe, expect, it, vi } from "vitest";
import { MESSAGES } from "./section";
import { FIGURE_MESSAGES as M, FigureSpecRenderer, renderFigureSpec } from "./renderer";
import { elements, figureMessage, figureSvg } from "./testing";

// jsdom parsing and property runs are slow on a loaded machine; no test here is about speed.
vi.setConfig({ testTimeout: 60_000 });

describe("FigureSpecRenderer messages", () => {
  it.each([
    ["", M.empty],
    ["  \n ", M.empty],
    ["type: cube\n" + "#".repeat(20000), M.empty],
    ["{", M.badJson],
    ['{"type": "cube", "size": 100', M.badJson],
    ['[{"type": "cube"}]', M.jsonArray],
    ['{"size": 5}', M.jsonType],
    ['{"type": ""}', M.jsonType],
    ["# only a comment\nsize: 5", M.noType],
    ["type: triangle\ndepth: 2", M.depth],
    ["type: circle\ndepth: 0", M.depth],
    ['{"type": "function", "depth": -1}', M.depth],
    ["type: cube\nsize: 0", M.cubeSize],
    ["type: prism\nlength: -1", M.prismSize],
    ["type: pyramid\nheight: 0", M.pyramidSize],
    ["type: Sphere", 'Figure type "sphere" is not supported.'],
    ['{"type": " CONE "}', 'Figure type "cone" is not supported.'],
    ["type: function\nfn: x\nxmin: 6", M.emptyOrLarge],
  ])("%j → %s", (spec, message) => {
    expect(figureMessage(spec)).toBe(message);
  });

  it.each([
    ["type: Cube", 12],
    ["TYPE: cube\nSize: 80", 12],
    ["type: cube\nsize: abc", 12],
    ["type: cube\ndepth: 1.5", 12],
    ['{"type": "cube", "plane": "AE@0.5 BF@0.5 CG@0.5"}', 12],
    ['{"type": "cube", "plane": [{"edge": "AE", "t": 0.5}, {"edge": "BF", "t": 0.5}, {"edge": "CG", "t": 0.5}]}', 16],
  ])("%j draws %d lines", (spec, lines) => {
    expect(elements(figureSvg(spec), "line")).toHaveLength(lines);
  });

  it("reads a size of 80 from the line form", () => {
    const a = figureSvg("type: cube\nSize: 80").documentElement.getAttribute("viewBox");
    const b = figureSvg("type: cube\nsize: 100").documentElement.getAttribute("viewBox");
    expect(a).not.toBe(b);
  });

  it("passes the section's own message on", () => {
    expect(figureMessage("type: cube\nplane: A@0 C@0 C@1 A@1")).toBe(MESSAGES.noCut);
  });

  it("is pure", () => {
    const r = new FigureSpecRenderer();
    const spec = "type: cube\nplane: AE@0.3 BF@0.7 CG@0.7 DH@0.3";
    expect(r.render(spec)).toEqual(r.render(spec));
  });
});

describe("hostile specs", () => {
  const expectSafe = (spec: string) => {
    const result = renderFigureSpec(spec);
    if (!result.ok) return result.message;
    expect(result.svg.length).toBeLessThanOrEqual(20000);
    const doc = new DOMParser().parseFromString(result.svg, "image/svg+xml");
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    for (const el of [doc.documentElement, ...Array.from(doc.documentElement.querySelectorAll("*"))]) {
      expect(["svg", "line", "circle", "polygon", "polyline", "path", "text"]).toContain(el.localName);
      for (const a of Array.from(el.attributes)) expect(a.name).not.toMatch(/^on/i);
    }
    return result.svg;
  };

  it.each([
    ["many points", "type: diagram\npoints: " + "A(1,2) ".repeat(2800)],
    ["huge size", "type: cube\nsize: 1e308\nplane: AE@0.5 BF@0.5 CG@0.5"],
    ["tiny scale", "type: function\nfn: x\nscale: 1e-300"],
    ["far xmin", "type: function\nfn: x\nxmin: -1e308"],
    ["far both", "type: function\nfn: x\nxmin: -1e308\nxmax: 1e308"],
    ["parentheses", "type: function\nfn: " + "(".repeat(200) + ")".repeat(200)],
    ["deep parentheses", "type: function\nfn: " + "(".repeat(199) + "x" + ")".repeat(199)],
    ["label markup", 'type: circle\nlabel: <b onclick=x>&"\ncenter-label: </text><script>x</script>'],
    ["paint escape", 'type: cube\nplane: AE@0.5 BF@0.5 CG@0.5\nplane-fill: red" onload="x\nplane-stroke: "><script>'],
    ["diagram labels", 'type: diagram\npoints: A(0,0) B(1,1)\nlabels: <img/src=x> "onerror=1'],
    ["deep JSON", "[".repeat(19000)],
    ["huge polygon", "type: circle\ninscribed: 4999"],
  ])("%s gives a message or bounded, inert markup", (_name, spec) => {
    expectSafe(spec);
  });

  // JSON-form names and values come from the model: inherited names, members that the text defines itself and deep
  // nesting must give a message or markup, never an exception or a value that is not SVG text.
  it.each([
    ["inherited type __proto__", '{"type":"__proto__"}'],
    ["inherited type constructor", '{"type":"constructor"}'],
    ["inherited type toString", '{"type":"toString","labels":["A"]}'],
    ["inherited type hasOwnProperty", '{"type":"hasOwnProperty"}'],
    ["side with its own toString", '{"type":"triangle","sides":[{"toString":1}]}'],
    ["label with its own toString", '{"type":"cube","labels":[{"toString":1},{"valueOf":2}]}'],
    ["edge with its own toString", '{"type":"diagram","points":{"A":[0,0],"B":[1,1]},"edges":[[{"toString":1}]]}'],
    ["plane corner with its own toString", '{"type":"cube","plane":[{"xyz":[{"toString":1},0,0]}]}'],
    ["3,000 nested arrays in a label", '{"type":"cube","labels":' + "[".repeat(3000) + "]".repeat(3000) + "}"],
    ["3,000 nested arrays as the type", '{"type":' + "[".repeat(3000) + '"cube"' + "]".repeat(3000) + "}"],
  ])("%s gives a message or SVG text", (_name, spec) => {
    const result = renderFigureSpec(spec);
    if (result.ok) expect(typeof result.svg).toBe("string");
    expectSafe(spec);
  });

  it("keeps texts and paints as text", () => {
    const svg = expectSafe('type: circle\nlabel: <b onclick=x>&"') as string;
    expect(svg).toContain("&lt;b onclick=x&gt;&amp;");
    const doc = figureSvg('type: cube\nplane: AE@0.5 BF@0.5 CG@0.5\nplane-fill: red" onload="x');
    expect(elements(doc, "polygon")[0].getAttribute("fill")).toBe('red" onload="x');
  });

  it("turns any text into a tabled message or bounded markup", () => {
    const known = new Set<string>(Object.values(M).filter((m): m is string => typeof m === "string"));
    const isKnown = (message: string) =>
      known.has(message) ||
      Object.values(MESSAGES).some((m) => typeof m === "string" && m === message) ||
      /^Figure type ".*" is not supported\.$/s.test(message) ||
      /^No vertical edge from vertex [A-Z] — use base corners A B C D\.$/.test(message) ||
      /^Edge [A-Z]{2} does not exist in the (box\/cube|pyramid)\.$/.test(message) ||
      message.startsWith("Invalid plane syntax");
    const keys = [
      "type",
      "size",
      "plane",
      "fn",
      "points",
      "edges",
      "sides",
      "radius",
      "inscribed",
      "xmin",
      "ymax",
      "depth",
      "labels",
      "marks",
    ];
    const line = fc.tuple(fc.constantFrom(...keys), fc.string({ maxLength: 30 })).map(([k, v]) => `${k}: ${v}`);
    const typed = fc
      .tuple(
        fc.constantFrom("cube", "prism", "pyramid", "triangle", "circle", "function", "diagram", "x"),
        fc.array(line, { maxLength: 6 }),
      )
      .map(([t, lines]) => [`type: ${t}`, ...lines].join("\n"));
    fc.assert(
      fc.property(fc.oneof(fc.string(), fc.json(), typed), (spec) => {
        const result = renderFigureSpec(spec);
        if (result.ok) {
          expect(result.svg.startsWith("<svg")).toBe(true);
          expect(result.svg.length).toBeLessThanOrEqual(20000);
        } else {
          expect(isKnown(result.message)).toBe(true);
        }
      }),
      { numRuns: 600 },
    );
  });
});
