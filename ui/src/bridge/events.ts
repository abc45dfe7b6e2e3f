// The events the back end sends to the page, with their payloads.

export type EngineStateName = "Idle" | "Connecting" | "Streaming" | "Stopping" | "Error";

/** A piece of transcript text and the milliseconds of model speech received in the session so far. */
export interface TextEvent {
  text: string;
  total_ms: number;
}

export interface AudioLevel {
  input: number;
  output: number;
  buffer_ms: number;
  total_ms: number;
}

export interface UpdateProgress {
  downloaded: number;
  total: number;
  /** "ready" on the last one. */
  status?: string;
}

export interface EventPayloads {
  "engine-state": EngineStateName;
  "engine-error": string;
  "translation-delta": TextEvent;
  translation: TextEvent;
  "sentence-segment": TextEvent;
  "input-text": TextEvent;
  "turn-start": null;
  "translation-done": null;
  "audio-level": AudioLevel;
  "ui-desync": { reported: boolean };
  "stt-transcript": string;
  "stt-stopped": null;
  "update-progress": UpdateProgress;
}

export type EventName = keyof EventPayloads;

export const EVENT_NAMES: readonly EventName[] = [
  "engine-state",
  "engine-error",
  "translation-delta",
  "translation",
  "sentence-segment",
  "input-text",
  "turn-start",
  "translation-done",
  "audio-level",
  "ui-desync",
  "stt-transcript",
  "stt-stopped",
  "update-progress",
];
