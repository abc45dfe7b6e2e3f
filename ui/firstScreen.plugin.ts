// Writes the page's first screen into the built shell, so the window shows it as soon as the shell and its stylesheet
// have arrived, before the script has loaded and run (parsing and running it and React's first render take about
// 100 ms). It is a picture only: the script's first render replaces it in one step, and it reacts to nothing before.
import { JSDOM } from "jsdom";
import { createServer, type Plugin } from "vite";
import { withFirstScreen, type FirstScreen } from "./src/app/firstScreenShell";

// Renders the first screen with the page's own modules, under a browser-like document.
async function renderFirstScreen(root: string): Promise<FirstScreen> {
  const dom = new JSDOM('<!doctype html><html lang="en"><body><div id="root"></div></body></html>', {
    url: "http://localhost/",
  });
  const globals: Record<string, unknown> = {
    window: dom.window,
    document: dom.window.document,
    navigator: dom.window.navigator,
    localStorage: dom.window.localStorage,
  };
  const saved = new Map<string, PropertyDescriptor | undefined>();
  for (const [name, value] of Object.entries(globals)) {
    saved.set(name, Object.getOwnPropertyDescriptor(globalThis, name));
    Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
  }
  const server = await createServer({
    root,
    configFile: false,
    logLevel: "error",
    appType: "custom",
    esbuild: { jsx: "automatic" },
    server: { middlewareMode: true, hmr: false, watch: null },
  });
  try {
    const module = (await server.ssrLoadModule("/src/app/firstScreen.tsx")) as { firstScreen: () => FirstScreen };
    return module.firstScreen();
  } finally {
    await server.close();
    for (const [name, descriptor] of saved) {
      if (descriptor) Object.defineProperty(globalThis, name, descriptor);
      else delete (globalThis as Record<string, unknown>)[name];
    }
    dom.window.close();
  }
}

export function firstScreenInShell(): Plugin {
  let root = "";
  return {
    name: "voxantra-first-screen",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    transformIndexHtml: {
      order: "post",
      async handler(html) {
        return withFirstScreen(html, await renderFirstScreen(root));
      },
    },
  };
}
