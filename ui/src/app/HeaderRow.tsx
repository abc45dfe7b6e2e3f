import type { AppModel } from "./AppModel";
import { useStore } from "../lib/useStore";
import { StrokeIcon } from "../kit/StrokeIcon";

const STATUS_MARK = {
  success: { mark: "✔️ ", colour: "#4CAF50" },
  error: { mark: "⚠️ ", colour: "#f44336" },
  sending: { mark: "⏳ ", colour: "#999" },
  queued: { mark: "⏳ ", colour: "#f59e0b" },
} as const;

// The row of capture, tone and Options buttons.
export function HeaderRow({ model, onTone }: { model: AppModel; onTone?: () => void }) {
  return (
    <div className="header-row" style={{ padding: "5px 0", justifyContent: "space-between" }}>
      <button
        type="button"
        className="footer-btn"
        title="Capture screen and send to the teacher"
        style={{ fontSize: 12 }}
        onClick={() => void model.live.capture()}
      >
        <StrokeIcon d="M23 19a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4l2-3h6l2 3h4a2 2 0 0 1 2 2zM12 17a4 4 0 1 0 0-8 4 4 0 0 0 0 8z" />
        Capture
      </button>
      <button
        type="button"
        className="footer-btn"
        title="Send the current screen to the teacher"
        style={{ fontSize: 12 }}
        onClick={() => void model.live.screenshot()}
      >
        <StrokeIcon d="M2 3h20v14H2zM8 21h8M12 17v4" />
        Screenshot
      </button>
      {onTone ? (
        <button type="button" className="footer-btn" title="Tone" onClick={onTone}>
          <StrokeIcon d="M11 5 6 9H2v6h4l5 4zM15.54 8.46a5 5 0 0 1 0 7.07" />
          Tone
        </button>
      ) : null}
      <button type="button" className="api-btn" onClick={() => model.session.openOptions()}>
        <StrokeIcon d="M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM19.4 15a1.65 1.65 0 0 0 .33 1.82l.06.06a2 2 0 1 1-2.83 2.83l-.06-.06a1.65 1.65 0 0 0-1.82-.33 1.65 1.65 0 0 0-1 1.51V21a2 2 0 1 1-4 0v-.09A1.65 1.65 0 0 0 9 19.4a1.65 1.65 0 0 0-1.82.33l-.06.06a2 2 0 1 1-2.83-2.83l.06-.06A1.65 1.65 0 0 0 4.68 15a1.65 1.65 0 0 0-1.51-1H3a2 2 0 1 1 0-4h.09A1.65 1.65 0 0 0 4.6 9a1.65 1.65 0 0 0-.33-1.82l-.06-.06a2 2 0 1 1 2.83-2.83l.06.06A1.65 1.65 0 0 0 9 4.68a1.65 1.65 0 0 0 1-1.51V3a2 2 0 1 1 4 0v.09a1.65 1.65 0 0 0 1 1.51 1.65 1.65 0 0 0 1.82-.33l.06-.06a2 2 0 1 1 2.83 2.83l-.06.06A1.65 1.65 0 0 0 19.4 9a1.65 1.65 0 0 0 1.51 1H21a2 2 0 1 1 0 4h-.09a1.65 1.65 0 0 0-1.51 1z" />
        Options
      </button>
    </div>
  );
}

// The capture status box and the playback speed control.
export function StatusRow({ model }: { model: AppModel }) {
  const live = useStore(model.live);
  const { speed } = useStore(model.settings);
  const status = live.captureStatus ? STATUS_MARK[live.captureStatus] : null;
  return (
    <div className="status-row" style={{ display: "flex", alignItems: "center", gap: 10, padding: "4px 0" }}>
      {live.captureLabel ? (
        <div className="capture-status" style={{ fontSize: 11, padding: "2px 8px", borderRadius: 4, maxWidth: 300 }}>
          <div style={{ display: "flex", alignItems: "center", gap: 4 }}>
            <span style={{ overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap", flex: 1 }}>
              {status ? <span style={{ color: status.colour }}>{status.mark}</span> : null}
              {"🖼️ "}
              {live.captureLabel}
              {live.captureStatus === "queued" ? <span style={{ color: "#f59e0b" }}> — waiting...</span> : null}
            </span>
            <button
              type="button"
              className="capture-status-close"
              aria-label="Dismiss"
              onClick={() => model.live.clearCaptureBox()}
            >
              ✕
            </button>
          </div>
          {live.captureError ? <div style={{ color: "#f44336" }}>{live.captureError}</div> : null}
        </div>
      ) : null}
      <div
        className="speed-control"
        title="Playback speed"
        style={{ marginLeft: "auto", display: "flex", alignItems: "center", gap: 6 }}
      >
        <span className="stretch-label speed">Speed</span>
        <input
          type="range"
          className="stretch-slider speed"
          min={0.5}
          max={2}
          step={0.05}
          value={speed}
          aria-label="Playback speed"
          onChange={(e) => model.settings.setSpeedFromSlider(Number(e.target.value))}
        />
        <span className="stretch-value speed" style={{ minWidth: 40, textAlign: "right" }}>
          {Math.round(speed * 100)}%
        </span>
      </div>
    </div>
  );
}
