import { LIVE_KEY_PREFIX } from "./serviceSettings";

const KEY_BODY = /^[A-Za-z0-9_-]{43,44}$/;

// Whether a text looks like a live API key of the service: its prefix, then 43 or 44 URL-safe characters.
// Only a hint: a key that fails it is still used.
export function isApiKeyFormat(key: string, prefix: string = LIVE_KEY_PREFIX): boolean {
  return typeof key === "string" && key.startsWith(prefix) && KEY_BODY.test(key.slice(prefix.length));
}
