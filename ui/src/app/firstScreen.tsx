// The page's first screens as markup, for the built shell: what the page's first render shows (the main screen in the
// default theme, before any setting, key or device list has arrived), with the attributes that render puts on the
// document's root element; once for the page's default app mode, and once for the others (the host serves the shell
// in the stored mode). Rendered at build time, outside the application (the bridge is detached).
import { renderToStaticMarkup } from "react-dom/server";
import { DEFAULT_UI_CONFIG } from "../settings/uiConfig";
import { App } from "./App";
import type { FirstScreen } from "./firstScreenShell";

// Any app mode but the default draws the same first screen; this is the built-in configuration's.
const OTHER_APP_MODE = "translate";

export function firstScreen(): FirstScreen {
  const root = document.documentElement;
  const markup = renderToStaticMarkup(<App />);
  const rootAttributes: Record<string, string> = { "data-app-mode": DEFAULT_UI_CONFIG.app_mode };
  for (const name of ["data-theme", "style"]) {
    const value = root.getAttribute(name);
    if (value) rootAttributes[name] = value;
  }
  root.setAttribute("data-app-mode", OTHER_APP_MODE);
  try {
    return { markup, rootAttributes, otherModesMarkup: renderToStaticMarkup(<App />) };
  } finally {
    root.removeAttribute("data-app-mode");
  }
}
