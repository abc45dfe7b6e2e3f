import { VOICES } from "./languages";

// The tutor's voice. An id that is not listed stays the voice; the select then shows its first option.
// The select's own text is not drawn: a select cuts its text where the box ends, mid-word and without an ellipsis,
// so the chosen voice's name is drawn over it in a line that ends in one, as the language trigger beside it does.
export function VoiceSelect({ value, onChange }: { value: string; onChange: (id: string) => void }) {
  const chosen = VOICES.find((v) => v.id === value) ?? VOICES[0];
  return (
    <div className="voice-select-wrap" style={{ maxWidth: 240 }}>
      <select className="voice-select" aria-label="Voice" value={chosen.id} onChange={(e) => onChange(e.target.value)}>
        {VOICES.map((v) => (
          <option key={v.id} value={v.id}>
            {v.name}
          </option>
        ))}
      </select>
      <span className="voice-select-label" aria-hidden="true">
        {chosen.name}
      </span>
    </div>
  );
}
