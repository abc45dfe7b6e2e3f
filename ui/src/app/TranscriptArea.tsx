import { useRef, type CSSProperties } from "react";
import { WaveLines } from "../kit/WaveLines";
import { isActive, isRunning } from "../session/SessionController";
import { FONT_SIZES, pickedTextColor, THEMES } from "../settings/uiConfig";
import type { AppModel } from "./AppModel";
import { useAnchoredMenu, useDismiss } from "../lib/popup";
import { useStore } from "../lib/useStore";
import { Icon, StrokeIcon } from "../kit/StrokeIcon";

const capitalised = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

export function InterruptButton({ model }: { model: AppModel }) {
  const { shown } = useStore(model.session);
  return (
    <button
      type="button"
      className="font-toggle-btn"
      title="Hi Antra... (press Space bar)"
      disabled={!isRunning(shown)}
      onClick={() => model.live.interrupt()}
    >
      <Icon size={22} fill="#4285F4" stroke="none">
        <path d="M12 14a3 3 0 0 0 3-3V5a3 3 0 0 0-6 0v6a3 3 0 0 0 3 3zm5-3a5 5 0 0 1-10 0H5a7 7 0 0 0 6 6.92V21h2v-3.08A7 7 0 0 0 19 11z" />
      </Icon>
    </button>
  );
}

/** An open flag the page holds, with its setter. */
export interface OpenFlag {
  open: boolean;
  setOpen: (open: boolean) => void;
}

// The theme button and its menu, which opens above the button.
function ThemeMenu({ model, flag }: { model: AppModel; flag: OpenFlag }) {
  const { theme } = useStore(model.settings);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useDismiss(flag.open, () => flag.setOpen(false), root, trigger);
  useAnchoredMenu(flag.open, menu, trigger, "above-right", 8);
  return (
    <div className="theme-dropdown" ref={root}>
      <button
        ref={trigger}
        type="button"
        className="theme-dropdown-trigger"
        title="Theme"
        aria-haspopup="menu"
        aria-expanded={flag.open}
        onClick={() => flag.setOpen(!flag.open)}
      >
        <span className={`theme-btn__swatch theme-btn__swatch--${theme}`} />
      </button>
      {flag.open ? (
        <div className="theme-dropdown-menu" role="menu" ref={menu}>
          {THEMES.map((t) => (
            <button
              key={t}
              type="button"
              role="menuitemradio"
              aria-checked={t === theme}
              className={`theme-dropdown-item${t === theme ? " selected" : ""}`}
              onClick={() => {
                model.settings.setTheme(t);
                flag.setOpen(false);
                trigger.current?.focus();
              }}
            >
              <span className={`theme-btn__swatch theme-btn__swatch--${t}`} />
              {capitalised(t)}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

// The colour the transcript's text is drawn in, as the colour picker takes it ("#rrggbb"): with no colour of the
// learner's that is the theme's own text colour, which only the style sheet knows.
function shownTextColor(el: Element | null): string {
  const m = el ? /^rgba?\((\d+),\s*(\d+),\s*(\d+)/.exec(getComputedStyle(el).color) : null;
  if (!m) return "#000000";
  return `#${m
    .slice(1, 4)
    .map((v) => Number(v).toString(16).padStart(2, "0"))
    .join("")}`;
}

// The font button with the speed label beside it, and the font panel it opens.
function FontControls({ model, flag }: { model: AppModel; flag: OpenFlag }) {
  const st = useStore(model.settings);
  const { reportedSpeed } = useStore(model.session);
  const root = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  useDismiss(flag.open, () => flag.setOpen(false), root, trigger);
  return (
    <div className="history-font-group" ref={root}>
      <div className="history-font-row">
        <button
          ref={trigger}
          type="button"
          className={`font-toggle-btn${flag.open ? " open" : ""}`}
          title="Font settings"
          aria-expanded={flag.open}
          onClick={() => flag.setOpen(!flag.open)}
        >
          T
        </button>
        <span className="history-speed-label">{reportedSpeed === null ? "--" : reportedSpeed.toFixed(2)}</span>
      </div>
      {flag.open ? (
        <div className="font-panel">
          <select
            className="font-size-select"
            title="Text size"
            value={st.fontSize}
            onChange={(e) => model.settings.setFontSize(Number(e.target.value))}
          >
            {FONT_SIZES.map((px) => (
              <option key={px} value={px}>
                {px}px
              </option>
            ))}
          </select>
          <input
            type="color"
            className="font-color-picker"
            title="Text color"
            value={pickedTextColor(st.fontColor) ?? shownTextColor(document.querySelector(".history-text-scroll"))}
            onChange={(e) => model.settings.setFontColor(e.target.value)}
          />
        </div>
      ) : null}
    </div>
  );
}

// The transcript list: the wave background, the transcript container (owned by the transcript view), the font and
// theme controls, and the fullscreen and interrupt buttons.
export function TranscriptArea({
  model,
  containerRef,
  font,
  themeMenu,
}: {
  model: AppModel;
  containerRef: (el: HTMLDivElement | null) => void;
  font: OpenFlag;
  themeMenu: OpenFlag;
}) {
  const st = useStore(model.settings);
  const { textMode, fullMode } = useStore(model.textMode);
  const { shown } = useStore(model.session);
  const scrollStyle: CSSProperties = { fontSize: `${st.fontSize}px`, maxHeight: textMode ? "100%" : "90%" };
  return (
    <div className="history-footer-split">
      <section className="history-section">
        <div className="history-list">
          <div className="history-wave-bg">
            <WaveLines level={{ source: model.levels, channel: "output" }} colour="#3b82f6" active={isActive(shown)} />
          </div>
          {/* The transcript view owns this element's children; React never renders into it. */}
          <div
            ref={containerRef}
            className={`history-text-scroll${textMode ? " fullscreen-mode" : ""}`}
            style={scrollStyle}
          />
          <div className="history-overlay-controls" style={{ flexDirection: "column", alignItems: "center", gap: 6 }}>
            <FontControls model={model} flag={font} />
            <ThemeMenu model={model} flag={themeMenu} />
          </div>
          {textMode ? null : (
            <div className="history-help-wrap">
              {/* Its tip is the page's own, not the window's: a native tooltip outlives the button that the text mode
                  takes away from under the pointer, and stays up, cut by the window's edge. */}
              <button
                type="button"
                className={`font-toggle-btn${fullMode ? " open" : ""}`}
                aria-label={fullMode ? "Exit fullscreen (Esc)" : "Enter fullscreen"}
                data-tip={fullMode ? "Exit fullscreen (Esc)" : "Enter fullscreen"}
                onClick={() => model.textMode.toggleFullMode()}
              >
                <StrokeIcon size={32} rounded={false} d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5" />
              </button>
              <InterruptButton model={model} />
            </div>
          )}
        </div>
      </section>
    </div>
  );
}
