// The transcript-at-scale benchmark in Debian's chromium: the scale part on a blank page, the burst through the built
// page and the host's own bridge script (ui/chromium/harness.ts). Run by hand: npx vite-node bench/transcript_scale_chromium.ts
// after `vite build -c vite.checks.config.ts --mode scale` (bench/ui/transcript_scale.sh runs the same in WebKitGTK).
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { Harness } from "../chromium/harness";

const bundle = fileURLToPath(new URL("../dist-bench/transcript-scale-bench.js", import.meta.url));
const which = process.env.VOX_BENCH ?? "all";
const harness = new Harness();
await harness.start();
try {
  const p = await harness.open({});
  // Evaluated through the driver: the page's policy allows no inline script.
  await p.page.evaluate(readFileSync(bundle, "utf8"));
  const run = async (expr: string) => {
    const lines = (await p.page.evaluate(expr)) as string[];
    for (const line of lines) console.log(line);
  };
  if (which !== "burst") await run("window.__transcriptScaleBench()");
  if (which !== "scale") await run("window.__transcriptBurstBench()");
  await p.close();
} finally {
  await harness.stop();
}
