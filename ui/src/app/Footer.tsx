import { useState } from "react";
import { SITE_URL } from "../settings/serviceSettings";
import { saveStatusText, type SaveOutcome } from "../transcript";
import type { AppModel } from "./AppModel";
import { StrokeIcon } from "../kit/StrokeIcon";

const disk = "M19 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h11l5 5v11a2 2 0 0 1-2 2zM17 21v-8H7v8M7 3v5h8";

// Save, Save As, Clear and Undo of the transcript, the last save's outcome, and the link to the maker's site.
export function Footer({ model }: { model: AppModel }) {
  const [status, setStatus] = useState<string | null>(null);
  const run = async (save: () => Promise<SaveOutcome> | undefined) => {
    const outcome = await save();
    if (outcome) {
      const text = saveStatusText(outcome);
      if (text !== null) setStatus(text);
    }
  };
  return (
    <footer className="app-footer">
      <div className="footer-actions">
        <button type="button" className="footer-btn" onClick={() => void run(() => model.saver?.saveTranscript())}>
          <StrokeIcon d={disk} />
          Save
        </button>
        <button type="button" className="footer-btn" onClick={() => void run(() => model.saver?.saveTranscriptAs())}>
          <StrokeIcon d={disk} />
          Save As
        </button>
        <button type="button" className="footer-btn" onClick={() => model.clearTranscript()}>
          <StrokeIcon d="M3 6h18M8 6V4h8v2M19 6l-1 14H6L5 6" />
          Clear
        </button>
        <button type="button" className="footer-btn" onClick={() => model.undoClearTranscript()}>
          <StrokeIcon d="M3 7v6h6M21 17a9 9 0 0 0-15-6.7L3 13" />
          Undo
        </button>
        {status ? <span className="footer-status">{status}</span> : null}
      </div>
      <a className="footer-link" href={SITE_URL} target="_blank" rel="noreferrer noopener">
        {SITE_URL.replace(/^https?:\/\//, "").replace(/\/.*$/, "")}
      </a>
    </footer>
  );
}
