import { DialogPanel } from "../dialogs/DialogPanel";
import { QUICK_TEMPLATES } from "../live/LiveControls";
import type { AppModel } from "./AppModel";
import { useStore } from "../lib/useStore";

export function QuickTemplatesDialog({ model, onClose }: { model: AppModel; onClose: () => void }) {
  return (
    <DialogPanel
      label="Quick Templates"
      className="quick-templates"
      style={{ maxWidth: 320 }}
      onOverlay={onClose}
      onEscape={onClose}
    >
      <div className="modal-title">
        Quick Templates
        <button type="button" className="dialog-x" style={{ float: "right" }} aria-label="Close" onClick={onClose}>
          ✕
        </button>
      </div>
      <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
        {QUICK_TEMPLATES.map((t) => (
          <button
            key={t}
            type="button"
            className="quick-template-btn"
            onClick={() => {
              onClose();
              void model.live.sendTemplate(t);
            }}
          >
            {t}
          </button>
        ))}
      </div>
    </DialogPanel>
  );
}

export function StillConnectingNotice({ model }: { model: AppModel }) {
  const { stillConnecting } = useStore(model.notice);
  if (!stillConnecting) return null;
  return (
    <div
      className="modal-overlay still-connecting"
      style={{ background: "rgba(0,0,0,0.7)", zIndex: 9999 }}
      onClick={() => model.notice.hide()}
    >
      <div className="modal" style={{ maxWidth: 360, padding: "32px 28px", textAlign: "center" }}>
        <div style={{ fontSize: 36 }}>?</div>
        <div style={{ fontSize: 18 }}>Still connecting...</div>
        <div style={{ fontSize: 14, opacity: 0.8 }}>Move your mouse or press any key to cancel.</div>
      </div>
    </div>
  );
}
