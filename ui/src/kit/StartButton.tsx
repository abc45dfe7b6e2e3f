import { useEffect, useRef, type CSSProperties } from "react";
import { DECORATIVE_FRAME_MS, elementMotionHost, sampleDecorativeMotion } from "./decorativeMotion";
import { currentLevel, type LevelInput } from "./level";
import { Icon } from "./StrokeIcon";

const DOTS = 21;
const CENTRE = 10;

interface DotStyle extends CSSProperties {
  "--i": number;
  "--dot-delay": string;
  "--dot-size": string;
  "--dot-opacity": number;
  "--dot-glow": string;
}

// The wave dots' custom properties: largest, brightest and first in the middle, fading to the ends.
export const DOT_STYLES: readonly DotStyle[] = Array.from({ length: DOTS }, (_, i) => {
  const o = Math.abs(i - CENTRE);
  const p = o / CENTRE;
  return {
    "--i": i,
    "--dot-delay": `${+(o * 0.06).toFixed(2)}s`,
    "--dot-size": `${Math.max(20 - 14 * p, 4)}px`,
    "--dot-opacity": 0.35 + 0.6 * (1 - p),
    "--dot-glow": `${8 + 22 * (1 - p)}px`,
    ...(i === CENTRE ? { visibility: "hidden" as const } : {}),
  };
});

export const flowOf = (running: boolean, level: number) => (running ? Math.min(level * 4, 3) : 0);

// Below this flow the pulse moves the button by less than a tenth of a pixel: it stands still (no repaint per frame).
export const STILL_FLOW = 0.05;

// The running button's motion step while the pulse stands still (a silent lesson): the wave dots, the fastest motion
// left, grow by under 2 px in it; each step repaints the whole button. The moving pulse keeps the finer step.
export const STILL_FRAME_MS = 80;

export const runningMotionPace = (button: Element) =>
  button.hasAttribute("data-still") ? STILL_FRAME_MS : DECORATIVE_FRAME_MS;

export function startButtonClass(running: boolean, disabled: boolean): string {
  return ["start-btn", running ? "stop" : "start", running ? "flowing" : "", disabled ? "" : "lit"]
    .filter(Boolean)
    .join(" ");
}

export interface StartButtonProps {
  running: boolean;
  disabled?: boolean;
  onClick: () => void;
  level?: LevelInput;
}

// The round Start/Stop button. A live level source updates its pulse directly, without a re-render; its running
// animations are sampled below the display's rate.
export function StartButton({ running, disabled = false, onClick, level = 0 }: StartButtonProps) {
  const ref = useRef<HTMLButtonElement>(null);
  const source = typeof level === "number" ? null : level;
  const fixed = typeof level === "number" ? level : 0;

  useEffect(() => {
    const button = ref.current;
    if (!button) return;
    const apply = () => {
      const flow = flowOf(running, currentLevel(level));
      button.style.setProperty("--flow", String(flow));
      button.toggleAttribute("data-still", flow < STILL_FLOW);
    };
    apply();
    if (!source) return;
    return source.source.subscribe(apply);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running, source?.source, source?.channel, fixed]);

  useEffect(() => {
    const button = ref.current;
    if (!running || !button) return;
    return sampleDecorativeMotion(elementMotionHost(button), () => runningMotionPace(button));
  }, [running]);

  return (
    <button
      ref={ref}
      type="button"
      className={startButtonClass(running, disabled)}
      disabled={disabled}
      onClick={onClick}
      // A pointer press leaves no focus behind, so a later Space is never a second press.
      onMouseDown={(e) => e.preventDefault()}
      data-start-button=""
    >
      {running ? (
        <span className="start-btn-waves" aria-hidden="true">
          {DOT_STYLES.map((style, i) => (
            <span key={i} className="start-btn-wave-dot" style={style} />
          ))}
        </span>
      ) : null}
      <Icon className="start-btn-icon" size={20} box={20} fill="currentColor" stroke="none">
        {running ? <rect x="3" y="3" width="14" height="14" rx="3" /> : <path d="M5 3L17 10L5 17V3Z" />}
      </Icon>
    </button>
  );
}
