import type { CommandArgs } from "../bridge";

export type TutorMode = "talk" | "read" | "drill";

// What a start reads at the moment it runs.
export interface StartInputs {
  apiKey: string;
  language: string;
  voice: string;
  micId: string;
  appMode: string;
  tutorMode: TutorMode;
  lessonTopic: string;
  reviewWords: readonly string[];
  drillWords: string;
  autoStopMinutes: number;
}

const orNull = (text: string) => (text.trim() === "" ? null : text.trim());

// The arguments of start_translation for a Talk or Drill session.
export function startArguments(i: StartInputs, relayUrl: string): CommandArgs<"start_translation"> {
  return {
    targetLang: i.language,
    sourceLang: i.language,
    mode: "agent",
    agentMode: i.tutorMode,
    voice: i.voice,
    serverUrl: relayUrl,
    apiKey: i.apiKey,
    platform: "desktop",
    deviceName: i.micId,
    inputMode: "Microphone",
    appPid: null,
    agentText: null,
    lessonTopic: orNull(i.lessonTopic),
    reviewWords: i.reviewWords.length ? i.reviewWords.join(", ") : null,
    drillWords: i.tutorMode === "drill" ? orNull(i.drillWords) : null,
  } as CommandArgs<"start_translation">;
}
