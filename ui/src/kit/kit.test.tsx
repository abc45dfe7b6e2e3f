import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LevelStore } from "../lib/levels";
import { fillRoundedBar, lightenColor, withAlpha } from "./color";
import { LevelBars, LevelBarsPainter } from "./LevelBars";
import { DOT_STYLES, StartButton } from "./StartButton";
import { TitleBar } from "./TitleBar";
import { WaveLinesPainter } from "./WaveLines";

// jsdom has no 2-D context; the components then draw nothing.
beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// A 2-D context that records what is drawn.
function recordingContext() {
  const ops: string[] = [];
  const ctx = {
    ops,
    strokeStyle: "",
    fillStyle: "" as unknown,
    lineWidth: 0,
    clearRect: () => ops.push("clear"),
    beginPath: () => {},
    moveTo: () => {},
    lineTo: () => {},
    arc: () => {},
    arcTo: () => {},
    ellipse: () => ops.push("ellipse"),
    closePath: () => {},
    stroke: () => ops.push(`stroke ${ctx.strokeStyle} ${+ctx.lineWidth.toFixed(3)}`),
    fill: () => ops.push("fill"),
    createLinearGradient: () => ({ addColorStop: () => {} }),
  };
  return ctx as unknown as CanvasRenderingContext2D & { ops: string[] };
}

describe("colours", () => {
  it.each([
    ["#22c55e", 20, "rgb(85, 248, 145)"],
    ["#ffffff", 20, "rgb(255, 255, 255)"],
    ["#000000", 0, "rgb(0, 0, 0)"],
    ["#3B82F6", 10, "rgb(85, 156, 255)"],
  ])("lightenColor(%s, %s) is %s", (hex, amount, want) => {
    expect(lightenColor(hex, amount)).toBe(want);
  });

  it("appends alpha as two lower-case hex digits", () => {
    expect(withAlpha("#3b82f6", 0.6)).toBe("#3b82f699");
    expect(withAlpha("#3b82f6", 0.05)).toBe("#3b82f60d");
  });

  it("draws a bar lower than two radii as an ellipse", () => {
    const ctx = recordingContext();
    fillRoundedBar(ctx, 0, 0, 10, 3, 2);
    fillRoundedBar(ctx, 0, 0, 10, 30, 2);
    expect(ctx.ops).toEqual(["ellipse", "fill", "fill"]);
  });
});

describe("StartButton", () => {
  it.each([
    [false, false, "start-btn start lit", false],
    [false, true, "start-btn start", false],
    [true, false, "start-btn stop flowing lit", true],
    [true, true, "start-btn stop flowing", true],
  ])("running %s, disabled %s: class %s", (running, disabled, cls, dots) => {
    const { container } = render(<StartButton running={running} disabled={disabled} onClick={() => {}} />);
    const button = container.querySelector("button")!;
    expect(button.className).toBe(cls);
    expect(button.disabled).toBe(disabled);
    expect(container.querySelectorAll(".start-btn-wave-dot")).toHaveLength(dots ? 21 : 0);
    expect(container.querySelector("rect") !== null).toBe(running);
    expect(container.querySelector("path[d='M5 3L17 10L5 17V3Z']") !== null).toBe(!running);
  });

  it("shapes the dots from the middle outwards and hides the middle one", () => {
    expect(DOT_STYLES[10]).toMatchObject({
      "--dot-delay": "0s",
      "--dot-size": "20px",
      "--dot-opacity": 0.95,
      "--dot-glow": "30px",
      visibility: "hidden",
    });
    expect(DOT_STYLES[0]).toMatchObject({ "--dot-delay": "0.6s", "--dot-size": "6px", "--dot-glow": "8px" });
    expect(DOT_STYLES[0]["--dot-opacity"]).toBeCloseTo(0.35);
    expect(DOT_STYLES[5]["--dot-size"]).toBe("13px");
  });

  it("follows a live level without re-rendering, capped at 3, and 0 when not running", () => {
    const levels = new LevelStore();
    const { container, rerender } = render(
      <StartButton running onClick={() => {}} level={{ source: levels, channel: "output" }} />,
    );
    const button = container.querySelector("button")!;
    expect(button.style.getPropertyValue("--flow")).toBe("0");
    act(() => levels.set(0, 0.5));
    expect(button.style.getPropertyValue("--flow")).toBe("2");
    act(() => levels.set(0, 1));
    expect(button.style.getPropertyValue("--flow")).toBe("3");
    rerender(<StartButton running={false} onClick={() => {}} level={{ source: levels, channel: "output" }} />);
    expect(button.style.getPropertyValue("--flow")).toBe("0");
  });

  it("keeps no focus after a pointer press", () => {
    const onClick = vi.fn();
    const { container } = render(<StartButton running={false} onClick={onClick} />);
    const button = container.querySelector("button")!;
    const down = new MouseEvent("mousedown", { bubbles: true, cancelable: true });
    button.dispatchEvent(down);
    expect(down.defaultPrevented).toBe(true);
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});

describe("TitleBar", () => {
  const controls = () => ({ minimize: vi.fn(async () => null), close: vi.fn(async () => null) });

  it.each([
    [0.05, false, true],
    [0.5, false, true],
    [0.6, true, true],
  ])("at volume %s shows outer wave %s, inner wave %s", (volume, outer, inner) => {
    const { container } = render(<TitleBar volume={volume} windowControls={controls()} />);
    expect(container.querySelector("path[d='M19.07 4.93a10 10 0 0 1 0 14.14']") !== null).toBe(outer);
    expect(container.querySelector("path[d='M15.54 8.46a5 5 0 0 1 0 7.07']") !== null).toBe(inner);
  });

  it("closes the window without a handler, and only runs the handler when given", () => {
    const bare = controls();
    const { container, unmount } = render(<TitleBar windowControls={bare} />);
    fireEvent.click(container.querySelector(".titlebar-btn.close")!);
    expect(bare.close).toHaveBeenCalledTimes(1);
    unmount();

    const handled = controls();
    const onClose = vi.fn();
    const second = render(<TitleBar windowControls={handled} onClose={onClose} />);
    fireEvent.click(second.container.querySelector(".titlebar-btn.close")!);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(handled.close).not.toHaveBeenCalled();
    fireEvent.click(second.container.querySelector(".titlebar-btn.minimize")!);
    expect(handled.minimize).toHaveBeenCalledTimes(1);
  });

  it("reports the slider as a number and makes the whole bar but the volume and the buttons the drag region", () => {
    const onVolumeChange = vi.fn();
    const { container } = render(<TitleBar windowControls={controls()} volume={0.4} onVolumeChange={onVolumeChange} />);
    fireEvent.change(container.querySelector(".titlebar-volume-slider")!, { target: { value: "0.73" } });
    expect(onVolumeChange).toHaveBeenCalledWith(0.73);
    // What the host's bridge moves the window by: inside a drag region and outside anything marked no-drag.
    const drags = (selector: string) => {
      const el = container.querySelector(selector)!;
      return el.closest("[data-drag-region]") !== null && el.closest("[data-no-drag]") === null;
    };
    expect(drags(".titlebar")).toBe(true);
    expect(drags(".titlebar-title")).toBe(true);
    expect(drags(".titlebar-icon")).toBe(true);
    expect(container.querySelector(".titlebar-title")!.hasAttribute("data-drag-region")).toBe(true);
    expect(drags(".volume-icon")).toBe(false);
    expect(drags(".titlebar-volume-slider")).toBe(false);
    expect(drags(".titlebar-buttons")).toBe(false);
    expect(drags(".titlebar-btn.close")).toBe(false);
  });
});

describe("WaveLines painter", () => {
  it("settles idle into an empty canvas, and jumps to full amplitude when activated", () => {
    const painter = new WaveLinesPainter();
    painter.setColour("#3b82f6");
    painter.setActive(true);
    painter.level = 0.8;
    const ctx = recordingContext();
    painter.frame(ctx, 300, 100);
    expect(ctx.ops.filter((o) => o.startsWith("stroke"))).toEqual([
      "stroke #3b82f699 1.9",
      "stroke #3b82f680 1.667",
      "stroke #3b82f666 1.433",
      "stroke #3b82f64d 1.2",
      "stroke #3b82f633 0.967",
      "stroke #3b82f619 0.733",
    ]);
    painter.setActive(false);
    let frames = 0;
    do {
      ctx.ops.length = 0;
      painter.frame(ctx, 300, 100);
      frames++;
    } while (ctx.ops.length > 1 && frames < 500);
    expect(frames).toBeGreaterThan(20);
    expect(ctx.ops).toEqual(["clear"]);
  });

  it("asks for frames while it moves and none once it has settled idle", () => {
    const painter = new WaveLinesPainter();
    painter.setActive(true);
    painter.level = 0.5;
    const ctx = recordingContext();
    expect(painter.frame(ctx, 300, 100)).toBe(true);
    painter.setActive(false);
    const answers: boolean[] = [];
    for (let i = 0; i < 200; ++i) answers.push(painter.frame(ctx, 300, 100));
    expect(answers.slice(0, 10)).toEqual(Array(10).fill(true));
    expect(answers.slice(-10)).toEqual(Array(10).fill(false));
  });
});

describe("LevelBars painter", () => {
  const bars = (ctx: { ops: string[] }) => ctx.ops.filter((o) => o === "fill").length;

  it("draws nothing at level 0 once smoothed below 0.02, and a level of 5 as 1", () => {
    const loud = new LevelBarsPainter();
    loud.setColour("#22c55e");
    loud.level = 5;
    const one = new LevelBarsPainter();
    one.setColour("#22c55e");
    one.level = 1;
    const a = recordingContext();
    const b = recordingContext();
    for (let t = 16; t < 2000; t += 16) {
      loud.frame(a, 320, 44, t);
      one.frame(b, 320, 44, t);
    }
    expect(a.ops).toEqual(b.ops);
    expect(bars(a)).toBeGreaterThan(0);

    loud.level = 0;
    let t = 2000;
    for (; t < 5000; t += 16) {
      a.ops.length = 0;
      loud.frame(a, 320, 44, t);
      if (a.ops.length === 1) break;
    }
    expect(a.ops).toEqual(["clear"]);
  });

  it("shows a label only when given", () => {
    const { container, rerender } = render(<LevelBars level={0} active />);
    expect(container.querySelector(".waveform-label")).toBeNull();
    rerender(<LevelBars level={0} active label="Mic" />);
    expect(container.querySelector(".waveform-label")?.className).toBe("waveform-label mic");
  });
});
