// The built page (ui/dist) in Debian's chromium, for a fast loop beside the real window: a static server that sends
// the application's content policy, the host's own bridge script over a scripted back end, and helpers to deliver
// events the way the host does (window.__voxantraDeliver).
import { existsSync, readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { DEFAULT_UI_CONFIG } from "../src/settings/uiConfig";

const UI = fileURLToPath(new URL("..", import.meta.url));
const ROOT = join(UI, "..");
export const DIST = join(UI, "dist");
export const CHROMIUM = process.env.VOX_CHROMIUM ?? "/usr/bin/chromium";
export const available = existsSync(CHROMIUM) && existsSync(join(DIST, "index.html"));

/** Where screenshots go: the build tree's artifacts. */
export const SCREENS = process.env.VOX_SCREENS_DIR ?? join(ROOT, "build", "artifacts", "screens", "chromium");

// The policy the application sends with its page (translate-desktop/host/content_policy.cpp), with the service
// hosts of a test build.
const POLICY =
  "default-src 'self'; connect-src 'self' https://api.test.invalid wss://api.test.invalid https://site.test.invalid " +
  "https://live.test.invalid wss://live.test.invalid; style-src 'self' 'unsafe-inline'; script-src 'self'; " +
  "img-src 'self' data:";

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".ttf": "font/ttf",
};

/** Serves ui/dist as the application serves its embedded table: an unknown path gets the page shell. */
export async function serveDist(): Promise<{ server: Server; origin: string }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    let file = normalize(join(DIST, path));
    if (!file.startsWith(DIST) || !existsSync(file) || path.endsWith("/")) file = join(DIST, "index.html");
    let body: Buffer | string = readFileSync(file);
    const headers: Record<string, string> = { "content-type": TYPES[extname(file)] ?? "application/octet-stream" };
    if (file.endsWith(".html")) {
      body = body.toString("utf8").replaceAll("__VOX_STYLE_NONCE__", "n0nce");
      headers["content-security-policy"] = POLICY;
    }
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, origin: `http://127.0.0.1:${(server.address() as AddressInfo).port}` };
}

/** The host's bridge script, as the application injects it before any page script. */
function bridgeScript(): string {
  const source = readFileSync(join(ROOT, "translate-desktop/host/bridge_script.cpp"), "utf8");
  const m = source.match(/R"JS\(([\s\S]*?)\)JS"/);
  if (!m) throw new Error("bridge script not found in bridge_script.cpp");
  return m[1];
}

export const GOOD_KEY = "vxa_lve_" + "A".repeat(43);

export interface BackEnd {
  /** Answers by command or host operation name: a value, or { error } for a failure. */
  answers?: Record<string, unknown>;
  /** Web-storage items to put in place before the page runs (full keys). */
  storage?: Record<string, string>;
}

/** The record load_config answers unless a test says otherwise. */
export const CONFIG = {
  ...DEFAULT_UI_CONFIG,
  theme: "midnight",
  volume: 0.8,
  speed: 1,
  target_lang: "en",
  font_size: 18,
  font_color: "",
};

// Runs in the page before the bridge script: the message channel the host would give, answering from a table.
function fakeHost(spec: { answers: Record<string, unknown>; storage: Record<string, string> }) {
  for (const [k, v] of Object.entries(spec.storage)) localStorage.setItem(k, v);
  const calls: { name: string; args: unknown }[] = [];
  const errors: string[] = [];
  const violations: string[] = [];
  const host = { calls, errors, violations, answers: spec.answers, posted: [] as unknown[] };
  (window as unknown as { __fakeHost: typeof host }).__fakeHost = host;
  window.addEventListener("error", (e) => errors.push(String(e.message)));
  window.addEventListener("unhandledrejection", (e) => errors.push("unhandled: " + String(e.reason)));
  document.addEventListener("securitypolicyviolation", (e) =>
    violations.push(`${e.violatedDirective} ${e.blockedURI}`),
  );
  const deliver = (m: unknown) =>
    setTimeout(
      () => (window as unknown as { __voxantraDeliver: (b: string) => void }).__voxantraDeliver(JSON.stringify([m])),
      0,
    );
  const voxantra = {
    postMessage(text: string) {
      const m = JSON.parse(text);
      if (m.id === undefined) {
        host.posted.push(m);
        return;
      }
      const name = m.cmd ?? m.op;
      const args = JSON.parse(m.args);
      calls.push({ name, args });
      const a = host.answers[name];
      if (a && typeof a === "object" && "error" in (a as object)) {
        deliver({ kind: "reply", id: m.id, load: m.load, ok: false, error: (a as { error: string }).error });
      } else if (a && typeof a === "object" && "hold" in (a as object)) {
        // never answered
      } else {
        deliver({ kind: "reply", id: m.id, load: m.load, ok: true, value: a === undefined ? null : a });
      }
    },
  };
  (window as unknown as { webkit: unknown }).webkit = {
    messageHandlers: {
      voxantra,
      // The page's requests for its next batch, most of them calls: this fake takes the calls as the plain channel
      // does and hands every batch to __voxantraDeliver instead of answering a request.
      voxantraPull: {
        postMessage: (text: string) => {
          if (text !== "") voxantra.postMessage(text);
          return new Promise(() => {});
        },
      },
    },
  };
}

export class Harness {
  browser!: Browser;
  server!: Server;
  origin = "";
  private bridge = "";

  async start(): Promise<void> {
    const s = await serveDist();
    this.server = s.server;
    this.origin = s.origin;
    this.bridge = bridgeScript();
    this.browser = await chromium.launch({
      executablePath: CHROMIUM,
      args: ["--no-sandbox", "--font-render-hinting=none"],
    });
  }

  async stop(): Promise<void> {
    await this.browser?.close();
    await new Promise((r) => this.server?.close(r));
  }

  /** Opens the page at that window size over a scripted back end and waits until it has mounted. */
  async open(opts: BackEnd & { width?: number; height?: number } = {}): Promise<PageDriver> {
    const context = await this.browser.newContext({
      viewport: { width: opts.width ?? 486, height: opts.height ?? 929 },
      deviceScaleFactor: 1,
    });
    const answers: Record<string, unknown> = {
      load_config: CONFIG,
      get_secure_setting: GOOD_KEY,
      get_mic_devices: [
        { id: "default", name: "Default" },
        { id: "usb", name: "USB Microphone" },
      ],
      get_app_audio_sessions: [],
      check_for_update: null,
      get_session_time: "00:00",
      "window.is_fullscreen": false,
      "window.is_maximized": false,
      ...opts.answers,
    };
    await context.addInitScript(fakeHost, { answers, storage: opts.storage ?? {} });
    await context.addInitScript(this.bridge);
    const page = await context.newPage();
    const requests: string[] = [];
    page.on("request", (r) => requests.push(r.url()));
    const consoleErrors: string[] = [];
    page.on("pageerror", (e) => consoleErrors.push(String(e)));
    await page.goto(this.origin + "/");
    await page.waitForSelector(".start-btn", { state: "attached" });
    // The shell's picture of the first screen has the same elements: the live page is there once it has asked for
    // its configuration.
    await page.waitForFunction(() =>
      (window as unknown as { __fakeHost: { calls: { name: string }[] } }).__fakeHost.calls.some(
        (c) => c.name === "load_config",
      ),
    );
    const driver = new PageDriver(page, context, requests, consoleErrors, this.origin);
    await driver.settle();
    // Tests measure boxes from here on: not while a web font is still on its way.
    await driver.layoutSettled();
    return driver;
  }
}

export class PageDriver {
  constructor(
    readonly page: Page,
    readonly context: BrowserContext,
    readonly requests: string[],
    readonly pageErrors: string[],
    readonly origin: string,
  ) {}

  async close(): Promise<void> {
    await this.context.close();
  }

  /** Lets queued answers, events and renders run. */
  async settle(ms = 50): Promise<void> {
    await this.page.evaluate(
      (wait) => new Promise((r) => setTimeout(() => requestAnimationFrame(() => r(null)), wait)),
      ms,
    );
  }

  /** Waits until the page's web fonts have arrived and the layout they cause has been drawn: boxes measured
   *  earlier can still move (a late font reflows the text above them). */
  async layoutSettled(): Promise<void> {
    await this.page.evaluate(() => document.fonts.ready);
    await this.page.evaluate(
      () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(null)))),
    );
  }

  /** Delivers events in one batch, as the host does. */
  async deliver(events: [string, unknown][]): Promise<void> {
    await this.page.evaluate((evs) => {
      const batch = evs.map(([event, payload]) => ({ kind: "event", event, payload }));
      (window as unknown as { __voxantraDeliver: (b: string) => void }).__voxantraDeliver(JSON.stringify(batch));
    }, events);
    await this.settle();
  }

  async state(name: string): Promise<void> {
    await this.deliver([["engine-state", name]]);
  }

  /** Names of the commands and host operations called so far. */
  async calls(name?: string): Promise<{ name: string; args: Record<string, unknown> }[]> {
    const all = await this.page.evaluate(() => (window as unknown as { __fakeHost: { calls: [] } }).__fakeHost.calls);
    return name ? all.filter((c: { name: string }) => c.name === name) : all;
  }

  async setAnswer(name: string, value: unknown): Promise<void> {
    await this.page.evaluate(
      ([n, v]) => {
        (window as unknown as { __fakeHost: { answers: Record<string, unknown> } }).__fakeHost.answers[n as string] = v;
      },
      [name, value] as const,
    );
  }

  /** Page errors, policy violations, and requests that left the page's origin. */
  async faults(): Promise<{ errors: string[]; violations: string[]; outside: string[] }> {
    const { errors, violations } = await this.page.evaluate(() => {
      const h = (window as unknown as { __fakeHost: { errors: string[]; violations: string[] } }).__fakeHost;
      return { errors: h.errors, violations: h.violations };
    });
    const outside = this.requests.filter((u) => !u.startsWith(this.origin) && !u.startsWith("data:"));
    return { errors: [...errors, ...this.pageErrors], violations, outside };
  }

  async visible(selector: string): Promise<boolean> {
    return this.page.evaluate((sel) => {
      const el = document.querySelector(sel);
      if (!el) return false;
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden";
    }, selector);
  }

  async style(selector: string, props: string[]): Promise<Record<string, string>> {
    return this.page.evaluate(
      ([sel, ps]) => {
        const el = document.querySelector(sel as string);
        if (!el) return { missing: sel as string };
        const cs = getComputedStyle(el);
        return Object.fromEntries((ps as string[]).map((p) => [p, cs.getPropertyValue(p)]));
      },
      [selector, props] as const,
    );
  }

  async setTheme(theme: string): Promise<void> {
    await this.page.click(".theme-dropdown-trigger");
    await this.page.click(`.theme-dropdown-item:has(.theme-btn__swatch--${theme})`);
    await this.settle();
  }
}
