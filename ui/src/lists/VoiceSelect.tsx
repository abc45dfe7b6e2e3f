import { VOICES } from "./languages";

// The tutor's voice. An id that is not listed stays the voice; the select then shows its first option.
export function VoiceSelect({ value, onChange }: { value: string; onChange: (id: string) => void }) {
  const listed = VOICES.some((v) => v.id === value);
  return (
    <select
      className="voice-select"
      aria-label="Voice"
      style={{ maxWidth: 240 }}
      value={listed ? value : VOICES[0].id}
      onChange={(e) => onChange(e.target.value)}
    >
      {VOICES.map((v) => (
        <option key={v.id} value={v.id}>
          {v.name}
        </option>
      ))}
    </select>
  );
}
