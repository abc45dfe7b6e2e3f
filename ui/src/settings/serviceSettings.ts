// Addresses and fixed texts of the maker's service that the page needs. Each can be replaced at build time
// (VITE_* variables), so a test build can point the page at local fake servers.

const env = import.meta.env as Record<string, string | undefined>;

// The relay's WSS address sent with every start.
export const RELAY_URL: string = env.VITE_VOX_RELAY_URL || "wss://relay.voxantra.com";

// Prefix of the live API keys that the service issues (eight characters ending in "_").
export const LIVE_KEY_PREFIX: string = env.VITE_VOX_LIVE_KEY_PREFIX || "vxa_lve_";

// The maker's web site (API-key page, footer link).
export const SITE_URL: string = env.VITE_VOX_SITE_URL || "https://voxantra.com";
