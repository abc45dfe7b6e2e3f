// The page's two families, latin only, served from the page's own origin.
import "@fontsource/outfit/latin-300.css";
import "@fontsource/outfit/latin-400.css";
import "@fontsource/outfit/latin-500.css";
import "@fontsource/outfit/latin-600.css";
import "@fontsource/outfit/latin-700.css";
import "@fontsource/jetbrains-mono/latin-400.css";
import "@fontsource/jetbrains-mono/latin-500.css";
import "../styles/base.css";
import "../styles/kit.css";
import "../styles/look.css";
import "../styles/layout.css";
import "../styles/dialogs.css";
import "../styles/stretch.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { prefetchTypesetterAfterPaint } from "../render";
import { App } from "./App";

// The shell holds a picture of the first screen; the first render replaces it in one step.
const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  prefetchTypesetterAfterPaint(window);
}
