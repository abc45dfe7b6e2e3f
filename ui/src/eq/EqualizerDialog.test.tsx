import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Bridge, FakeBridge } from "../bridge";
import { browserTimers } from "../lib/timers";
import { EqController } from "./EqController";
import { EqualizerDialog } from "./EqualizerDialog";
import { EFFECT_FIELDS } from "./eqTables";

beforeEach(() => vi.useFakeTimers({ now: 1000 }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const flush = () =>
  act(async () => {
    for (let i = 0; i < 80; ++i) await null;
  });

function dialog() {
  const fake = new FakeBridge().answer("eq_load_settings", null).answer("eq_load_advanced_settings", {});
  for (const cmd of ["eq_set_enabled", "eq_set_all_gains", "eq_save_settings", "eq_save_advanced_settings"])
    fake.answer(cmd, null);
  for (const f of EFFECT_FIELDS) fake.answer(f.command, null);
  const eq = new EqController(new Bridge(fake), browserTimers, { log: () => {}, error: () => {} });
  const onClose = vi.fn();
  const view = render(<EqualizerDialog eq={eq} onClose={onClose} />);
  return { fake, eq, onClose, view };
}

describe("equalizer dialog", () => {
  it("moves a focused band with the keys and saves after the dialog closed with Escape", async () => {
    const { fake, eq, onClose, view } = dialog();
    await flush();
    const band = view.container.querySelector('[role="slider"][aria-label="2K Hz"]') as HTMLElement;
    band.focus();
    fireEvent.keyDown(band, { key: "ArrowUp" });
    fireEvent.keyDown(band, { key: "ArrowUp", shiftKey: true });
    expect(band.getAttribute("aria-valuenow")).toBe("1.5");
    fireEvent.keyDown(band, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
    view.unmount();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(200);
    });
    await flush();
    expect(fake.argsOf("eq_save_settings").at(-1)!.gains).toEqual([0, 0, 0, 0, 0, 0, 1.5, 0, 0, 0]);
    expect(eq.gains[6]).toBe(1.5);
  });

  it("shows an effect's controls only while it is on, and keeps its values when switched off", async () => {
    const { view } = dialog();
    await flush();
    fireEvent.click([...view.container.querySelectorAll("button")].find((b) => b.textContent === "Audio Effects")!);
    const compressor = view.container.querySelector('[role="switch"][aria-label="Compressor"]') as HTMLElement;
    expect(view.container.querySelector('[aria-label="Compressor Ratio"]')).toBeNull();
    fireEvent.click(compressor);
    fireEvent.change(view.container.querySelector('[aria-label="Compressor Ratio"]')!, { target: { value: "6.5" } });
    expect(view.container.textContent).toContain("6.5:1");
    fireEvent.click(compressor);
    fireEvent.click(compressor);
    expect(view.container.textContent).toContain("6.5:1");
  });
});
