import { useState, type CSSProperties } from "react";
import { WaveLines } from "../kit/WaveLines";
import { isActive, isRunning } from "../session/SessionController";
import { FONT_SIZES, THEMES } from "../settings/uiConfig";
import type { AppModel } from "./AppModel";
import { useStore } from "./useStore";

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
      <svg width="22" height="22" viewBox="0 0 24 24" fill="#4285F4" aria-hidden="true">
        <path d="M12 14a3 3 0 0 0 3-3V5a3 3 0 0 0-6 0v6a3 3 0 0 0 3 3zm5-3a5 5 0 0 1-10 0H5a7 7 0 0 0 6 6.92V21h2v-3.08A7 7 0 0 0 19 11z" />
      </svg>
    </button>
  );
}

function ThemeMenu({ model }: { model: AppModel }) {
  const { theme } = useStore(model.settings);
  const [open, setOpen] = useState(false);
  return (
    <div className="theme-dropdown">
      <button type="button" className="theme-dropdown-trigger" title="Theme" onClick={() => setOpen(!open)}>
        <span className={`theme-btn__swatch theme-btn__swatch--${theme}`} />
      </button>
      {open ? (
        <div className="theme-dropdown-menu">
          {THEMES.map((t) => (
            <button
              key={t}
              type="button"
              className={`theme-dropdown-item${t === theme ? " selected" : ""}`}
              onClick={() => {
                model.settings.setTheme(t);
                setOpen(false);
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

// The transcript list: the wave background, the transcript container (owned by the transcript view), the font and
// theme controls, and the fullscreen and interrupt buttons.
export function TranscriptArea({ model, containerRef }: { model: AppModel; containerRef: (el: HTMLDivElement | null) => void }) {
  const st = useStore(model.settings);
  const { shown, reportedSpeed } = useStore(model.session);
  const [fontOpen, setFontOpen] = useState(false);
  const scrollStyle: CSSProperties = { fontSize: `${st.fontSize}px`, maxHeight: st.textMode ? "100%" : "90%" };
  return (
    <div className="history-footer-split">
      <section className="history-section">
        <div className="history-list">
          <div className="history-wave-bg">
            <WaveLines level={{ source: model.levels, channel: "output" }} colour="#3b82f6" active={isActive(shown)} />
          </div>
          <div ref={containerRef} className={`history-text-scroll${st.textMode ? " fullscreen-mode" : ""}`} style={scrollStyle} />
          <div className="history-overlay-controls">
            <div className="history-font-row">
              <button
                type="button"
                className={`font-toggle-btn${fontOpen ? " open" : ""}`}
                title="Font settings"
                onClick={() => setFontOpen(!fontOpen)}
              >
                T
              </button>
              <span className="history-speed-label">{reportedSpeed === null ? "--" : reportedSpeed.toFixed(2)}</span>
            </div>
            {fontOpen ? (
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
                  value={st.fontColor || "#e0e0e0"}
                  onChange={(e) => model.settings.setFontColor(e.target.value)}
                />
              </div>
            ) : null}
            <ThemeMenu model={model} />
          </div>
          {st.textMode ? null : (
            <div className="history-help-wrap">
              <button
                type="button"
                className={`font-toggle-btn${st.fullMode ? " open" : ""}`}
                title={st.fullMode ? "Exit fullscreen (Esc)" : "Enter fullscreen"}
                onClick={() => model.settings.toggleFullMode()}
              >
                <svg width="32" height="32" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
                  <path d="M4 9V4h5M15 4h5v5M20 15v5h-5M9 20H4v-5" />
                </svg>
              </button>
              <InterruptButton model={model} />
            </div>
          )}
        </div>
      </section>
    </div>
  );
}
