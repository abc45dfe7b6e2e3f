import { useLayoutEffect, useRef } from "react";
import { isActive } from "../session/SessionController";
import type { AppModel } from "./AppModel";
import { InterruptButton } from "./TranscriptArea";
import { useStore } from "../lib/useStore";
import { StrokeIcon } from "../kit/StrokeIcon";

// The bar that sends typed text into the running session.
export function LiveTextBar({ model, onTemplates }: { model: AppModel; onTemplates: () => void }) {
  const live = useStore(model.live);
  const { shown } = useStore(model.session);
  const { textMode } = useStore(model.textMode);
  const input = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = input.current;
    if (!el) return;
    el.style.height = "auto";
    // While the interface is hidden (the key gate) there is nothing to measure: one row until there is.
    el.style.height = el.scrollHeight > 0 ? `${Math.min(el.scrollHeight, 120)}px` : "";
  }, [live.liveText, textMode]);
  const sendDisabled = !isActive(shown) || live.liveTextSending || live.liveText.trim() === "";
  const bar = (
    <div className="model-text-wrap">
      <div className="model-text-bar" style={{ alignItems: "flex-end", gap: 8 }}>
        <button type="button" className="model-text-popup-btn" title="Quick text templates" onClick={onTemplates}>
          <StrokeIcon
            rounded={false}
            d="M14 2H6a2 2 0 0 0-2 2v16a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V8zM14 2v6h6M16 13H8M16 17H8"
          />
        </button>
        <textarea
          ref={input}
          className="model-text-input"
          rows={1}
          placeholder="Type live text for Antra"
          value={live.liveText}
          onChange={(e) => model.live.setLiveText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              void model.live.sendLiveText();
            }
          }}
        />
        <button
          type="button"
          className="model-text-send"
          title="Send"
          disabled={sendDisabled}
          onClick={() => void model.live.sendLiveText()}
        >
          {live.liveTextSending ? (
            <span className="model-text-send-loading" />
          ) : (
            <StrokeIcon stroke="#fff" strokeWidth={2.5} rounded={false} d="M12 19V5M5 12l7-7 7 7" />
          )}
        </button>
      </div>
      {live.liveTextStatus ? <div className="model-text-status">{live.liveTextStatus}</div> : null}
    </div>
  );
  if (!textMode) return bar;
  return (
    <div className="fullscreen-text-bar-wrap">
      <div className="fullscreen-help-btn-wrap">
        <InterruptButton model={model} />
      </div>
      {bar}
    </div>
  );
}
