import { FORMANT_RANGE, TONALITY_RANGE, TONE_RANGE } from "../settings/uiConfig";
import { DialogPanel } from "./DialogPanel";

export interface VoiceToneProps {
  tone: number;
  setTone: (v: number) => void;
  formant: number;
  setFormant: (v: number) => void;
  tonality: number;
  setTonality: (v: number) => void;
  onClose: () => void;
  /** The two voice-tone commands of a change, sent in order. */
  apply: (command: "semitones" | "formant" | "tonality", value: number) => void;
}

const semitoneText = (v: number) => `${v > 0 ? "+" : ""}${v}st`;

export const TONE_ROWS = [
  { label: "Tone", suffix: "semitones", ...TONE_RANGE, step: 0.5, shown: semitoneText },
  { label: "Formant", suffix: "formant", ...FORMANT_RANGE, step: 0.5, shown: semitoneText },
  {
    label: "Tonality",
    suffix: "tonality",
    ...TONALITY_RANGE,
    step: 0.05,
    shown: (v: number) => `${Math.round(v * 100)}%`,
  },
] as const;

// Voice & Tone: pitch, formant and tonality of the tutor's voice, applied while it plays.
export function VoiceToneDialog(p: VoiceToneProps) {
  const values = [p.tone, p.formant, p.tonality];
  const setters = [p.setTone, p.setFormant, p.setTonality];
  return (
    <DialogPanel
      label="Voice & Tone"
      className="voice-tone-dialog"
      style={{ maxWidth: 340 }}
      onOverlay={p.onClose}
      onEscape={p.onClose}
    >
      <div className="modal-title" style={{ marginBottom: 12 }}>
        Voice &amp; Tone
        <button type="button" className="dialog-x" style={{ float: "right" }} aria-label="Close" onClick={p.onClose}>
          ✕
        </button>
      </div>
      <label className="stretch-toggle" style={{ marginBottom: 8, pointerEvents: "none", display: "block" }}>
        <input type="checkbox" checked disabled readOnly /> Voice
      </label>
      {TONE_ROWS.map((row, i) => (
        <div key={row.suffix} className="stretch-row">
          <span className={`stretch-label ${row.suffix}`}>{row.label}</span>
          <input
            type="range"
            className={`stretch-slider ${row.suffix}`}
            aria-label={row.label}
            min={row.min}
            max={row.max}
            step={row.step}
            value={values[i]}
            onChange={(e) => {
              const v = Number(e.target.value);
              setters[i](v);
              p.apply(row.suffix, v);
            }}
          />
          <span className={`stretch-value ${row.suffix}`}>{row.shown(values[i])}</span>
        </div>
      ))}
      <div style={{ display: "flex", justifyContent: "flex-end", marginTop: 14 }}>
        <button
          type="button"
          className="modal-close"
          style={{ width: "auto", padding: "6px 22px" }}
          onClick={p.onClose}
        >
          Done
        </button>
      </div>
    </DialogPanel>
  );
}
