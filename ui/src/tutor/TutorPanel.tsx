import { useStore } from "../lib/useStore";
import type { TutorMode } from "../session/startArguments";
import { StrokeIcon } from "../kit/StrokeIcon";
import type { SessionController } from "../session/SessionController";
import type { TutorController } from "./TutorController";

const MODES: { mode: TutorMode; label: string; icon: string }[] = [
  { mode: "talk", label: "Talk", icon: "M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z" },
  {
    mode: "read",
    label: "Read",
    icon: "M2 4h7a3 3 0 0 1 3 3v13a2 2 0 0 0-2-2H2zM22 4h-7a3 3 0 0 0-3 3v13a2 2 0 0 1 2-2h8z",
  },
  {
    mode: "drill",
    label: "Drill",
    icon: "M12 2a10 10 0 1 0 0 20 10 10 0 0 0 0-20zM12 6a6 6 0 1 0 0 12 6 6 0 0 0 0-12zM12 10a2 2 0 1 0 0 4 2 2 0 0 0 0-4z",
  },
];

const SHOWN_CHIPS = 12;

// The mode row (Talk, Read, Drill) with the panel of the selected mode, the lesson topic and the review list.
export function TutorPanel({ model }: { model: { tutor: TutorController; session: SessionController } }) {
  const t = useStore(model.tutor);
  const { shown } = useStore(model.session);
  const chips = t.reviewWords.slice(-SHOWN_CHIPS);
  const more = t.reviewWords.length - chips.length;
  return (
    <div className="tutor-panel" style={{ display: "flex", flexDirection: "column", gap: 8, margin: "0 6px" }}>
      <div className="mode-row" role="radiogroup" aria-label="Tutor mode" style={{ display: "flex", gap: 6 }}>
        {MODES.map(({ mode, label, icon }) => (
          <button
            key={mode}
            type="button"
            role="radio"
            aria-checked={t.tutorMode === mode}
            className={`mode-option${t.tutorMode === mode ? " selected" : ""}`}
            onClick={() => model.tutor.setMode(mode)}
          >
            <StrokeIcon rounded={false} d={icon} />
            {label}
          </button>
        ))}
      </div>
      {t.tutorMode === "read" ? (
        <div className="read-panel" style={{ display: "flex", flexDirection: "column", gap: 6 }}>
          <textarea
            className="lang-selector__input read-text"
            rows={4}
            style={{ resize: "vertical" }}
            placeholder="Type or paste text for Antra to read aloud..."
            value={t.readText}
            onChange={(e) => model.tutor.setReadText(e.target.value)}
          />
          {t.readError ? (
            <div className="read-error" style={{ color: "#ef4444", fontSize: 11 }}>
              {t.readError}
            </div>
          ) : null}
          <button
            type="button"
            className="footer-btn"
            disabled={t.readText.trim() === "" || shown !== "Idle"}
            onClick={() => void model.tutor.readAloudFromButton()}
          >
            ▶ Read aloud (Soniox)
          </button>
        </div>
      ) : null}
      {t.tutorMode === "drill" ? (
        <div className="drill-panel">
          <textarea
            className="lang-selector__input drill-words"
            rows={4}
            placeholder={"Words to drill — one per line, e.g.\nthorough\ncomfortable\npronunciation"}
            value={t.drillWords}
            onChange={(e) => model.tutor.setDrillWords(e.target.value)}
          />
          <div style={{ fontSize: 11, opacity: 0.7 }}>
            Leave empty to let Antra pick words. Words you get wrong are auto-added to the Review list.
          </div>
        </div>
      ) : null}
      <input
        className="lang-selector__input"
        placeholder="Lesson topic (optional) — e.g. English vocabulary for travel"
        value={t.lessonTopic}
        onChange={(e) => model.tutor.setLessonTopic(e.target.value)}
      />
      {t.reviewWords.length > 0 ? (
        <div className="review-row" style={{ display: "flex", flexWrap: "wrap", alignItems: "center", gap: 4 }}>
          <span style={{ fontSize: 11, opacity: 0.7 }}>Review:</span>
          {chips.map((w) => (
            <span key={w} className="review-chip">
              {w}
              <button type="button" title="Remove" onClick={() => model.tutor.removeReviewWord(w)}>
                ×
              </button>
            </span>
          ))}
          {more > 0 ? <span className="review-more">+{more} more</span> : null}
          <button type="button" className="review-clear" onClick={() => model.tutor.clearReview()}>
            Clear
          </button>
        </div>
      ) : null}
    </div>
  );
}
