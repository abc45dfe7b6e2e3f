import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { Bridge, connectBridge } from "./bridge";
import { COMMANDS, camelName } from "./commands";
import { FakeBridge } from "./fakeBridge";

// The host's command table, read from its source: name, argument keys with kinds in reading order, answer kind.
function hostTable(): Map<string, { args: string[]; result: string }> {
  const here = dirname(fileURLToPath(import.meta.url));
  const path = resolve(here, "../../../translate-desktop/commands/command_table.cpp");
  const src = readFileSync(path, "utf8");
  const table = src.slice(src.indexOf("kTable{{"), src.indexOf("}};"));
  const argKind: Record<string, string> = {
    text: "text",
    opt_text: "text?",
    f32: "f32",
    flag: "bool",
    u64: "u64",
    opt_u32: "u32?",
    f32_list: "f32[]",
    preset_list: "presets",
  };
  const recordKind: Record<string, string> = {
    AppConfigRecord: "AppConfig",
    AppSettingsRecord: "AppSettings",
    UpdateInfoRecord: "UpdateInfo",
  };
  const resultKind: Record<string, string> = {
    Nothing: "null",
    Bool: "bool",
    F32: "f32",
    U64: "u64",
    Text: "text",
    OptText: "text?",
    F32List: "f32[]",
    AppConfigRecord: "AppConfig",
    AppSettingsRecord: "AppSettings",
    HistoryEntryList: "HistoryEntry[]",
    MicDeviceList: "MicDevice[]",
    AppAudioSessionList: "AppAudioSession[]",
    RunningAppList: "RunningApp[]",
    OptEqSettings: "EqSettings?",
    EqAdvancedSettings: "EqAdvancedSettings",
    OptUpdateInfo: "UpdateInfo?",
    Never: "never",
  };
  const out = new Map<string, { args: string[]; result: string }>();
  for (const m of table.matchAll(/\{"(\w+)", k(?:Call|Task),\s*\{([^}]*)\},\s*R::(\w+)/g)) {
    const args = [...m[2].matchAll(/(\w+)\("(\w+)"(?:, ArgKind::(\w+))?\)/g)].map(
      ([, fn, key, record]) => `${key}:${fn === "record" ? recordKind[record] : argKind[fn]}`,
    );
    out.set(m[1], { args, result: resultKind[m[3]] });
  }
  return out;
}

describe("command table", () => {
  it("names every command of the host with its argument keys, kinds and answer", () => {
    const host = hostTable();
    expect(host.size).toBe(108);
    const ours = new Map(
      Object.entries(COMMANDS).map(([name, spec]) => [
        name,
        { args: Object.entries(spec.args).map(([k, v]) => `${k}:${v}`), result: spec.result as string },
      ]),
    );
    expect(ours).toEqual(host);
  });

  it("gives each command one camelCase function that sends its exact name and keys", async () => {
    const fake = new FakeBridge().answer("eq_get_gain", 3.5).answer("get_save_path", "/tmp/a.html");
    const { commands } = new Bridge(fake);
    const names = Object.keys(COMMANDS).map(camelName);
    expect(new Set(names).size).toBe(108);
    for (const n of names) expect(typeof (commands as unknown as Record<string, unknown>)[n]).toBe("function");

    expect(await commands.eqGetGain({ band: 2 })).toBe(3.5);
    expect(await commands.getSavePath()).toBe("/tmp/a.html");
    await commands.compressorSetAttack({ attackMs: 12 }).catch(() => {});
    await commands
      .startTranslation({
        targetLang: "en",
        serverUrl: "wss://relay",
        apiKey: "k",
        platform: "linux",
        appPid: null,
      })
      .catch(() => {});
    expect(fake.calls).toEqual([
      { kind: "cmd", name: "eq_get_gain", args: { band: 2 } },
      { kind: "cmd", name: "get_save_path", args: {} },
      { kind: "cmd", name: "compressor_set_attack", args: { attackMs: 12 } },
      {
        kind: "cmd",
        name: "start_translation",
        args: { targetLang: "en", serverUrl: "wss://relay", apiKey: "k", platform: "linux", appPid: null },
      },
    ]);
  });

  it("refuses wrong keys at compile time", () => {
    const { commands } = new Bridge(new FakeBridge());
    const never = () => {
      // @ts-expect-error the key is thresholdDb
      void commands.limiterSetThreshold({ threshold: -1 });
      // @ts-expect-error platform is required
      void commands.startTranslation({ targetLang: "en", serverUrl: "s", apiKey: "k" });
      // @ts-expect-error getSavePath takes no arguments
      void commands.getSavePath({ path: "x" });
    };
    expect(typeof never).toBe("function");
  });
});

describe("FakeBridge", () => {
  it("delivers answers and events in queue order, each answer's continuation before the next message", async () => {
    const fake = new FakeBridge().answer("get_engine_state", "Streaming");
    const bridge = new Bridge(fake);
    const seen: string[] = [];
    bridge.listen("engine-state", (e) => seen.push(`event ${e.event} ${e.payload}`));
    fake.emit("engine-state", "Connecting");
    const answered = bridge.commands.getEngineState().then((v) => {
      seen.push(`answer ${v}`);
      return Promise.resolve().then(() => seen.push("continuation"));
    });
    await fake.settled();
    fake.emit("engine-state", "Idle");
    await answered;
    await fake.settled();
    expect(seen).toEqual([
      "event engine-state Connecting",
      "answer Streaming",
      "continuation",
      "event engine-state Idle",
    ]);
  });

  it("queues an answer computed later behind the events sent meanwhile", async () => {
    let release!: (v: string) => void;
    const fake = new FakeBridge().answer("read_file_content", () => new Promise((r) => (release = r)));
    const seen: string[] = [];
    fake.listen("turn-start", () => seen.push("event"));
    const read = fake.invoke("read_file_content", { path: "/a" }).then((v) => seen.push(`answer ${v}`));
    fake.emit("turn-start");
    await Promise.resolve();
    release("text");
    await read;
    await fake.settled();
    expect(seen).toEqual(["event", "answer text"]);
  });

  it("fails calls like the host: unknown commands, scripted failures, thrown errors; operations answer null", async () => {
    const fake = new FakeBridge()
      .fail("save_translations_raw", "Failed to save: disk full")
      .answer("set_save_path", () => {
        throw new Error("Permission denied");
      });
    await expect(fake.invoke("no_such_command")).rejects.toBe("Command no_such_command not found");
    await expect(fake.invoke("save_translations_raw", { path: "/x", content: "" })).rejects.toBe(
      "Failed to save: disk full",
    );
    await expect(fake.invoke("set_save_path", { path: "" })).rejects.toBe("Permission denied");
    await expect(fake.dialog.save({ defaultPath: "a.html" })).resolves.toBeNull();
    expect(fake.calls.at(-1)).toEqual({ kind: "op", name: "dialog.save", args: { defaultPath: "a.html" } });
  });

  it("records arguments as they were at the call and hands out answers as copies", async () => {
    const answer = { items: [1] };
    const fake = new FakeBridge().answer("load_config", answer);
    const args = { path: "/a" };
    const got = (await fake.invoke("read_file_content", args).catch(() => null)) as null;
    args.path = "/b";
    expect(got).toBeNull();
    expect(fake.argsOf("read_file_content")).toEqual([{ path: "/a" }]);
    const config = (await fake.invoke("load_config")) as { items: number[] };
    config.items.push(2);
    expect(answer.items).toEqual([1]);
  });

  it("stops calling a listener once unlistened, and keeps the others", async () => {
    const fake = new FakeBridge();
    const bridge = new Bridge(fake);
    const a: unknown[] = [];
    const b: unknown[] = [];
    const offA = bridge.listen("audio-level", (e) => a.push(e.payload.output));
    bridge.listen("audio-level", (e) => b.push(e.payload.output));
    fake.emit("audio-level", { input: 0, output: 0.5, buffer_ms: 0, total_ms: 0 });
    await fake.settled();
    offA();
    fake.emit("audio-level", { input: 0, output: 0.25, buffer_ms: 0, total_ms: 0 });
    await fake.settled();
    expect(a).toEqual([0.5]);
    expect(b).toEqual([0.5, 0.25]);
    expect(fake.listenerCount("audio-level")).toBe(1);
  });

  it("lets a close-request handler keep the window open", async () => {
    const fake = new FakeBridge();
    const off = fake.window.onCloseRequested((r) => r.preventDefault());
    expect(await fake.requestClose()).toBe(false);
    off();
    expect(await fake.requestClose()).toBe(true);
  });
});

describe("outside the application", () => {
  it("fails every call with a clear text", async () => {
    await expect(connectBridge().commands.getSavePath()).rejects.toMatch(/not running inside the application/);
  });
});
