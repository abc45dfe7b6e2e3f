#!/usr/bin/env bash
# Renderer benchmark: formulas vs plain KaTeX on the same prepared inputs, the SVG sanitiser vs DOMPurify's SVG
# profile on the same drawings, figure compilation per kind. Runs in Node with jsdom (RATIO names end in _node),
# then inside the shipped page under WebKitGTK when the executable, WebKitWebDriver and Xvfb are there.
# Prints RATIO lines against the peers measured in the same run (ours / peer). Run by hand, never by CI.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="${VOX_BIN:-$ROOT/build/translate-desktop/voxantra}"
cd "$ROOT/ui"
npx --no-install vite-node bench/renderers.ts
if [[ -x "$BIN" && -x /usr/bin/WebKitWebDriver ]] && command -v Xvfb >/dev/null; then
  npx --no-install vite build --config vite.runner.config.ts --mode bench --logLevel warn
  python3 "$ROOT/bench/ui/webkit_bench.py" "$BIN" dist-bench/renderer-bench.js "window.__rendererBench()"
else
  echo "WebKitGTK run skipped: needs $BIN, /usr/bin/WebKitWebDriver and Xvfb" >&2
fi
