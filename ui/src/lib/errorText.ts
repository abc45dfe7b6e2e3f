// A failed call's error as text: command errors arrive as strings; anything else is converted.
export const errorText = (e: unknown): string =>
  typeof e === "string" ? e : e instanceof Error ? e.message : String(e ?? "");
