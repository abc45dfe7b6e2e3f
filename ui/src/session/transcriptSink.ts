// What the session controller hands the transcript view.
export interface TranscriptSink {
  onTranscriptText(text: string): void;
  onTranscriptDelta(text: string): void;
  onUserSpeech(text: string): void;
  onTurnStart(): void;
  onSentenceSegment(): void;
  onTurnDone(): void;
  onEngineIdle(): void;
  /** A failure of the session, shown as one error item. */
  showError(text: string): void;
}
