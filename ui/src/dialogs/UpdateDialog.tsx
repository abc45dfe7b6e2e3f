import { useEffect, useRef, useState } from "react";
import type { Bridge, UpdateInfo } from "../bridge";
import { DialogPanel } from "./DialogPanel";
import { errorText } from "../lib/errorText";

type Phase = "prompt" | "downloading" | "installing" | "error";

// The progress of a download event as a whole percentage; null when the event says nothing usable.
export function progressPercent(payload: unknown): number | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { downloaded, total } = payload as { downloaded?: unknown; total?: unknown };
  if (typeof downloaded !== "number" || typeof total !== "number" || !(total > 0) || !Number.isFinite(downloaded))
    return null;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}

// Offers an update and carries it through download, verification and the installer's start.
export function UpdateDialog({ bridge, info, onClose }: { bridge: Bridge; info: UpdateInfo; onClose: () => void }) {
  const [phase, setPhase] = useState<Phase>("prompt");
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState("");
  const phaseRef = useRef(phase);
  phaseRef.current = phase;
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const off = bridge.host.listen("update-progress", (e) => {
      if (!alive.current) return;
      const p = e.payload as { status?: unknown } | null;
      if (p && typeof p === "object" && p.status === "ready") {
        setPhase((ph) => (ph === "downloading" ? "installing" : ph));
        return;
      }
      const pct = progressPercent(p);
      if (pct !== null) setProgress(pct);
    });
    return () => {
      alive.current = false;
      off();
    };
  }, [bridge]);

  // Each phase replaces the buttons: the focus they held moves to the new ones (or the panel while none are
  // shown), so the keyboard stays in the dialog.
  useEffect(() => {
    const panel = document.querySelector<HTMLElement>(".update-dialog");
    const held = document.activeElement;
    if (!panel || (held !== panel && panel.contains(held))) return;
    (panel.querySelector<HTMLElement>("button") ?? panel).focus();
  }, [phase]);

  const update = async () => {
    setPhase("downloading");
    setProgress(0);
    setError("");
    let path: unknown;
    try {
      path = await bridge.commands.downloadUpdate({ info });
    } catch (e) {
      if (alive.current) {
        setPhase("error");
        setError(errorText(e));
      }
      return;
    }
    if (!alive.current) return;
    setPhase("installing");
    try {
      await bridge.commands.installUpdate({ installerPath: String(path) });
    } catch (e) {
      if (!alive.current) return;
      setPhase("error");
      setError(errorText(e));
    }
  };

  const primary = {
    background: "linear-gradient(135deg, #3b82f6, #2563eb)",
    color: "#fff",
    boxShadow: "0 4px 20px rgba(59,130,246,0.4)",
  };
  const button = {
    display: "inline-block",
    padding: "10px 24px",
    borderRadius: 10,
    border: "none",
    fontSize: 14,
    fontWeight: 600,
    cursor: "pointer",
  } as const;
  const secondary = {
    background: "transparent",
    border: "1px solid rgba(120,120,128,0.35)",
    color: "var(--text-muted, #999)",
  };
  const spinner = <div className="update-spinner" />;
  return (
    <DialogPanel
      label="Update"
      className="update-dialog"
      style={{ maxWidth: 380, padding: "28px 24px", textAlign: "center" }}
      overlayClassName="update-overlay"
      overlayStyle={{ zIndex: 99999, background: "rgba(0,0,0,0.6)" }}
      onOverlay={() => phase === "prompt" && onClose()}
      onEscape={() => {
        if (phaseRef.current === "prompt" || phaseRef.current === "error") onClose();
      }}
    >
      {phase === "prompt" ? (
        <>
          <div style={{ fontSize: 40, marginBottom: 10 }}>🚀</div>
          <div className="modal-title" style={{ fontSize: 19, marginBottom: 6 }}>
            New version Voxantra {info.version}
          </div>
          <div style={{ fontSize: 13, lineHeight: 1.6, opacity: 0.8, marginBottom: 14 }}>
            A new version is available.
          </div>
          {info.notes ? <div className="update-notes">{info.notes}</div> : null}
          <div className="update-buttons">
            <button type="button" style={{ ...button, ...primary }} onClick={() => void update()}>
              Update Now
            </button>
            <button type="button" style={{ ...button, ...secondary }} onClick={onClose}>
              Later
            </button>
          </div>
        </>
      ) : phase === "downloading" ? (
        <>
          {spinner}
          <div style={{ fontSize: 17, marginBottom: 10 }}>Downloading update...</div>
          <div className="update-bar">
            <div className="update-bar-fill" style={{ width: `${progress}%` }} />
          </div>
          <div className="update-percent" style={{ fontSize: 12, opacity: 0.7 }}>
            {progress}%
          </div>
        </>
      ) : phase === "installing" ? (
        <>
          {spinner}
          <div style={{ fontSize: 17, marginBottom: 10 }}>Installing...</div>
          <div style={{ fontSize: 13, lineHeight: 1.6, opacity: 0.8 }}>
            The app will close and restart with the new version.
          </div>
        </>
      ) : (
        <>
          <div style={{ fontSize: 40, marginBottom: 10 }}>⚠️</div>
          <div style={{ fontSize: 17, marginBottom: 8 }}>Update failed</div>
          <div
            className="update-error"
            style={{ fontSize: 12, lineHeight: 1.5, opacity: 0.8, overflowWrap: "anywhere", marginBottom: 18 }}
          >
            {error}
          </div>
          <div className="update-buttons">
            <button type="button" style={{ ...button, ...primary }} onClick={() => void update()}>
              Retry
            </button>
            <button type="button" style={{ ...button, ...secondary }} onClick={onClose}>
              Close
            </button>
          </div>
        </>
      )}
    </DialogPanel>
  );
}
