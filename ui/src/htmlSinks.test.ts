import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// Markup written into the page from text: only the transcript view and the renderers may do it, and they take model
// text only escaped, typeset or percent-encoded. Everything else builds elements or sets text.
// The transcript benchmark's naive peer re-renders with markup on purpose; it never ships.
const ALLOWED = [/^transcript\/transcriptView\.ts$/, /^render\//, /^checks\/transcriptBench\.ts$/];
const SINKS = [
  /\.(inner|outer)HTML\s*(\+?=)(?!=)/,
  /insertAdjacentHTML\s*\(/,
  /dangerouslySetInnerHTML/,
  /document\.write(ln)?\s*\(/,
  /createContextualFragment\s*\(/,
  /\.srcdoc\s*=/,
  /\beval\s*\(|new\s+Function\s*\(/,
];

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) && !/^test_/.test(e.name) ? [path] : [];
  });
}

describe("markup sinks", () => {
  it("appear only in the transcript view and the renderers", () => {
    const root = dirname(fileURLToPath(import.meta.url));
    const offenders: string[] = [];
    for (const path of sources(root)) {
      const rel = relative(root, path).split("\\").join("/");
      if (ALLOWED.some((a) => a.test(rel))) continue;
      readFileSync(path, "utf8")
        .split("\n")
        .forEach((line, i) => {
          if (SINKS.some((s) => s.test(line))) offenders.push(`${rel}:${i + 1}: ${line.trim()}`);
        });
    }
    expect(offenders).toEqual([]);
  });
});
