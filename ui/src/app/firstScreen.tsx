// The page's first screen as markup, for the built shell: what the page's first render shows (the main screen in the
// default theme, before any setting, key or device list has arrived), with the attributes that render puts on the
// document's root element. Rendered at build time, outside the application (the bridge is detached).
import { renderToStaticMarkup } from "react-dom/server";
import { App } from "./App";
import type { FirstScreen } from "./firstScreenShell";

export function firstScreen(): FirstScreen {
  const markup = renderToStaticMarkup(<App />);
  const rootAttributes: Record<string, string> = {};
  for (const name of ["data-theme", "style"]) {
    const value = document.documentElement.getAttribute(name);
    if (value) rootAttributes[name] = value;
  }
  return { markup, rootAttributes };
}
