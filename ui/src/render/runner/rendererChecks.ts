// Checks that only a real engine can answer: the sanitiser's corpus against the engine's own parsers, bounding boxes
// measured in the page, KaTeX under the page's policy, and figures painted through an image onto a canvas.
// Loaded into the running page by the window tests; reports "N passed, N failed" and the failures.
import { renderFigureSpec } from "../figure/renderer";
import { loadTypesetter, renderFormulaHtml } from "../formula/renderFormula";
import { CORPUS, S, cleanlinessFault } from "../svg/corpus";
import { sanitizeSvg } from "../svg/sanitizer";

type Canary = Window & { __pwned?: unknown };

export interface CheckReport {
  passed: number;
  failed: number;
  failures: string[];
  summary: string;
  timings: Record<string, number>;
}

const HOSTILE_FORMULAS = [
  "\\href{javascript:window.__pwned=1}{x}",
  "\\url{javascript:window.__pwned=1}",
  "\\includegraphics{https://evil.example/x.png}",
  "\\htmlClass{x}{y}\\htmlStyle{color:red}{y}\\htmlData{a=b}{y}\\htmlId{i}{y}",
  "\\def\\a{\\a\\a}\\a",
  "\\def\\x{aaaaaaaaaa}\\def\\y{" + "\\x".repeat(10) + "}\\def\\z{" + "\\y".repeat(10) + "}" + "\\z".repeat(10),
  "\\rule{1e6em}{1em}",
  "{".repeat(10000) + "}".repeat(10000),
  "<img src=x onerror=window.__pwned=1>",
];

// An image decoded from SVG markup, as the transcript's canvases load it; null when it does not load.
function loadSvgImage(svg: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
  });
}

function pixels(img: HTMLImageElement, w: number, h: number): Uint8ClampedArray {
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d")!;
  ctx.drawImage(img, 0, 0, w, h);
  return ctx.getImageData(0, 0, w, h).data;
}

export async function runRendererChecks(): Promise<CheckReport> {
  await loadTypesetter();
  const failures: string[] = [];
  const timings: Record<string, number> = {};
  let passed = 0;
  const check = (name: string, ok: boolean, detail = "") => {
    if (ok) passed++;
    else failures.push(detail ? `${name}: ${detail}` : name);
  };
  const violations: string[] = [];
  const onViolation = (e: SecurityPolicyViolationEvent) => violations.push(`${e.violatedDirective} ${e.blockedURI}`);
  document.addEventListener("securitypolicyviolation", onViolation);
  const resourcesBefore = performance.getEntriesByType("resource").length;
  const canary = window as Canary;
  delete canary.__pwned;

  try {
    // The corpus: nothing, or clean markup; then each result painted as the transcript paints it.
    const painted: Array<Promise<unknown>> = [];
    for (const [name, text] of CORPUS) {
      let out: string | null = null;
      try {
        out = sanitizeSvg(text);
      } catch (e) {
        check(`corpus ${name}`, false, `threw ${String(e)}`);
        continue;
      }
      const fault = out === null ? null : cleanlinessFault(out);
      check(`corpus ${name}`, fault === null, fault ?? "");
      if (out !== null) painted.push(loadSvgImage(out));
    }
    await Promise.all(painted);
    check("canary after the corpus", canary.__pwned === undefined);

    // The measured view box, from the engine's own bounding box.
    const measured = sanitizeSvg(`<svg ${S}><rect x="10" y="20" width="100" height="50"/></svg>`) ?? "";
    const root = new DOMParser().parseFromString(measured, "image/svg+xml").documentElement;
    check(
      "measured view box",
      root.getAttribute("viewBox") === "-18 -8 156 106",
      root.getAttribute("viewBox") ?? "none",
    );
    check("measured size", root.getAttribute("width") === "156" && root.getAttribute("height") === "106");
    const childrenBefore = document.body.childElementCount;
    const original = SVGGraphicsElement.prototype.getBBox;
    SVGGraphicsElement.prototype.getBBox = () => {
      throw new Error("no box");
    };
    try {
      const unmeasured = sanitizeSvg(`<svg ${S}><rect width="5" height="5"/></svg>`) ?? "";
      check("failed measurement leaves no view box", unmeasured !== "" && !unmeasured.includes("viewBox"));
    } finally {
      SVGGraphicsElement.prototype.getBBox = original;
    }
    check("measuring holder removed", document.body.childElementCount === childrenBefore);

    // Gradient and clip path survive and paint: the left half red, the right half clipped away.
    const gradient = sanitizeSvg(
      `<svg ${S} width="20" height="10" viewBox="0 0 20 10"><defs><linearGradient id="g"><stop offset="0" stop-color="#f00"/>` +
        `<stop offset="1" stop-color="#f00"/></linearGradient><clipPath id="c"><rect width="10" height="10"/></clipPath></defs>` +
        `<rect width="20" height="10" fill="url(#g)" clip-path="url(#c)"/></svg>`,
    );
    const gradientImage = gradient ? await loadSvgImage(gradient) : null;
    check("gradient drawing loads", gradientImage !== null);
    if (gradientImage) {
      const data = pixels(gradientImage, 20, 10);
      const at = (x: number, y: number) => Array.from(data.slice((y * 20 + x) * 4, (y * 20 + x) * 4 + 4));
      check("gradient paints", at(3, 5)[0] > 200 && at(3, 5)[3] > 200, at(3, 5).join(","));
      check("clip path cuts", at(16, 5)[3] < 30, at(16, 5).join(","));
    }

    // KaTeX under the policy, in the page: typeset, sized, and nothing active from either road.
    const holder = document.createElement("div");
    holder.style.cssText = "position:fixed;left:-100000px;top:0";
    document.body.appendChild(holder);
    try {
      holder.innerHTML = renderFormulaHtml("\\frac{a}{b} + \\sqrt{x^2}", true);
      const katexBox = holder.querySelector(".katex");
      check("formula typeset", katexBox !== null && katexBox.getBoundingClientRect().width > 0);
      for (const tex of HOSTILE_FORMULAS) {
        for (const display of [false, true]) {
          const started = performance.now();
          let html = "";
          try {
            html = renderFormulaHtml(tex, display);
          } catch (e) {
            check(`formula ${tex.slice(0, 30)}`, false, `threw ${String(e)}`);
            continue;
          }
          const ms = performance.now() - started;
          timings[`formula ${tex.slice(0, 30)}`] = Math.max(timings[`formula ${tex.slice(0, 30)}`] ?? 0, ms);
          holder.innerHTML = html;
          const active = holder.querySelector("a, img, script, iframe, object, embed, [href], [src]");
          const handler = Array.from(holder.querySelectorAll("*")).some((el) =>
            Array.from(el.attributes).some((a) => /^on/i.test(a.name)),
          );
          check(
            `formula ${tex.slice(0, 30)}`,
            active === null && !handler,
            active?.outerHTML.slice(0, 80) ?? "handler",
          );
        }
      }
    } finally {
      holder.remove();
    }

    // A compiled figure loads as an image and paints something.
    for (const spec of [
      "type: cube\nplane: AE@0.3 BF@0.7 CG@0.7 DH@0.3",
      "type: function\nfn: 1/x",
      "type: triangle\nmarks: altitude",
    ]) {
      const started = performance.now();
      const result = renderFigureSpec(spec);
      timings[`figure ${spec.split("\n")[0]}`] = performance.now() - started;
      const img = result.ok ? await loadSvgImage(result.svg) : null;
      check(`figure ${spec.split("\n")[0]} loads`, img !== null);
      if (img) {
        const data = pixels(img, 200, 150);
        let ink = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] > 0) ink++;
        check(`figure ${spec.split("\n")[0]} paints`, ink > 100, `${ink} pixels`);
      }
    }

    check("canary at the end", canary.__pwned === undefined);
    const resources = performance
      .getEntriesByType("resource")
      .slice(resourcesBefore)
      .map((e) => e.name);
    check(
      "no request left the page",
      resources.every((r) => r.startsWith("data:")),
      resources.join(" "),
    );
  } catch (e) {
    failures.push(`runner: ${String(e)}`);
  } finally {
    document.removeEventListener("securitypolicyviolation", onViolation);
  }
  check("no policy violation", violations.length === 0, violations.join("; "));
  return { passed, failed: failures.length, failures, summary: `${passed} passed, ${failures.length} failed`, timings };
}

(window as Window & { __rendererChecks?: typeof runRendererChecks }).__rendererChecks = runRendererChecks;
