// The UI's own small values in the web view's local storage, as JSON under "kyvelmora." + key.
// Reads never throw (no storage, a blocked storage or bad JSON give the fallback); writes ignore failures.

const PREFIX = "kyvelmora.";

export function readStored<T>(key: string, fallback: T): T {
  if (typeof window === "undefined") return fallback;
  try {
    const raw = window.localStorage.getItem(PREFIX + key);
    if (raw === null) return fallback;
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

export function writeStored(key: string, value: unknown): void {
  if (typeof window === "undefined") return;
  try {
    window.localStorage.setItem(PREFIX + key, JSON.stringify(value));
  } catch {
    // storage full or blocked: the value lives only for this run
  }
}

// The stored review list: texts only, the newest 120.
export function readStoredWords(key: string, limit = 120): string[] {
  const value = readStored<unknown>(key, []);
  if (!Array.isArray(value)) return [];
  return value.filter((w): w is string => typeof w === "string").slice(-limit);
}

export function readStoredText(key: string): string {
  const value = readStored<unknown>(key, "");
  return typeof value === "string" ? value : "";
}

export function readStoredFlag(key: string): boolean {
  return readStored<unknown>(key, false) === true;
}
