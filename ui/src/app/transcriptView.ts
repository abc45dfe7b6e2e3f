// The live transcript over the page's renderers (formulas, SVG, figure specs), and saving it.
import type { Bridge } from "../bridge";
import { renderFigureSpec, renderFormulaHtml, sanitizeSvg } from "../render";
import { renderTranscriptHtml, TranscriptSaver, TranscriptView, type TranscriptRenderers } from "../transcript";
import type { TutorController } from "../tutor/TutorController";
import type { SettingsController } from "../settings/SettingsController";

const renderers: TranscriptRenderers = {
  renderFormulaHtml,
  sanitizeSvg: (text) => sanitizeSvg(text),
  renderFigureSpec,
};

export interface PageTranscript {
  view: TranscriptView;
  saver: TranscriptSaver;
}

export function pageTranscript(
  bridge: Bridge,
  container: HTMLElement,
  settings: SettingsController,
  tutor: TutorController,
): PageTranscript {
  const view = new TranscriptView(container, {
    modes: () => ({ appMode: settings.getSnapshot().appMode, tutorMode: tutor.getSnapshot().tutorMode }),
    render: (text, pass) => renderTranscriptHtml(text, renderers, pass),
    addReviewWords: (words) => tutor.addReviewWords(words),
  });
  const saver = new TranscriptSaver(bridge, view, { lessonTopic: () => tutor.getSnapshot().lessonTopic });
  return { view, saver };
}
