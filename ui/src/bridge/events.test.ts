import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { EVENT_NAMES } from "./events";

const here = dirname(fileURLToPath(import.meta.url));
const srcRoot = resolve(here, "..");

// The host's table of page events, read from its source: name and payload shape, in table order.
function hostEvents(): Map<string, string> {
  const src = readFileSync(resolve(here, "../../../translate-desktop/shell/page_events.h"), "utf8");
  const out = new Map<string, string>();
  for (const m of src.matchAll(/PageEvent k\w+\{"([\w-]+)", "([^"]*)"\};/g)) out.set(m[1], m[2]);
  return out;
}

// Our payload types, read from events.ts and written as the host writes shapes.
function ourEvents(): Map<string, string> {
  const src = readFileSync(resolve(here, "events.ts"), "utf8");
  const keysOf = (body: string) =>
    [...body.matchAll(/^\s*(\w+)(\??):/gm)].map(([, key, optional]) => key + optional).join(", ");
  const interfaces = new Map<string, string>();
  for (const m of src.matchAll(/export interface (\w+) \{([^}]*)\}/g)) interfaces.set(m[1], `{${keysOf(m[2])}}`);
  const shape = (type: string): string => {
    if (type === "null") return "null";
    if (type === "string") return "text";
    if (type === "EngineStateName") return "state";
    const inline = /^\{(.*)\}$/.exec(type);
    if (inline) return `{${keysOf(inline[1].replace(/;/g, ";\n").replace(/^/, "\n"))}}`;
    return interfaces.get(type) ?? `unknown ${type}`;
  };
  const body = src.slice(src.indexOf("export interface EventPayloads {"));
  const out = new Map<string, string>();
  for (const m of body.slice(0, body.indexOf("\n}")).matchAll(/^\s*"?([\w-]+)"?: (.+);$/gm)) {
    out.set(m[1], shape(m[2]));
  }
  return out;
}

// The host's sources (tests and their fakes aside) that emit an event by a spelled-out name.
function hostLiteralEmits(): string[] {
  const found: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) {
        if (entry !== "testing") walk(path);
      } else if (/\.(cpp|h)$/.test(entry) && !/_test(_support)?\.(cpp|h)$/.test(entry)) {
        if (/\bemit\("/.test(readFileSync(path, "utf8"))) found.push(entry);
      }
    }
  };
  walk(resolve(here, "../../../translate-desktop"));
  return found;
}

// The event names the page's code listens for (tests and in-engine checks aside).
function listenedNames(): Set<string> {
  const names = new Set<string>();
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) {
        if (entry !== "checks") walk(path);
      } else if (/\.tsx?$/.test(entry) && !/\.test\.tsx?$/.test(entry)) {
        const src = readFileSync(path, "utf8");
        for (const m of src.matchAll(/\b(?:on|listen)\("([a-z]+(?:-[a-z]+)+|translation)"/g)) names.add(m[1]);
      }
    }
  };
  walk(srcRoot);
  return names;
}

describe("page events", () => {
  it("names every event of the host with its payload's shape", () => {
    const host = hostEvents();
    expect(host.size).toBe(14);
    // The bridge script hears close requests; the page's code never sees them.
    expect(host.get("close-requested")).toBe("null");
    host.delete("close-requested");
    expect(ourEvents()).toEqual(host);
    expect([...EVENT_NAMES]).toEqual([...host.keys()]);
  });

  it("has the bridge script listen for close requests", () => {
    const script = readFileSync(resolve(here, "../../../translate-desktop/host/bridge_script.cpp"), "utf8");
    expect(script).toContain('listen("close-requested",');
  });

  it("listens only for events the host sends, and for audio-speed, which it never does", () => {
    const host = hostEvents();
    const strays = [...listenedNames()].filter((n) => !host.has(n));
    expect(strays).toEqual(["audio-speed"]);
  });

  it("is emitted by the host only under the table's names", () => {
    expect(hostLiteralEmits()).toEqual([]);
  });
});
