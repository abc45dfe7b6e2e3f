#!/usr/bin/env bash
# Transcript benchmark inside the shipped page under WebKitGTK: a generated lesson replayed delta by delta through the
# transcript view and through a naive view that re-renders the whole transcript per delta with the same renderer
# (p95 work per step and busy time, ours / naive), then a whole two-hour lesson through the view and its Save.
# Needs the built executable, WebKitWebDriver and Xvfb. Run by hand, never by CI.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="${VOX_BIN:-$ROOT/build/translate-desktop/voxantra}"
if [[ ! -x "$BIN" || ! -x /usr/bin/WebKitWebDriver ]] || ! command -v Xvfb >/dev/null; then
  echo "needs $BIN, /usr/bin/WebKitWebDriver and Xvfb" >&2
  exit 1
fi
cd "$ROOT/ui"
npx --no-install vite build -c vite.checks.config.ts --mode bench --logLevel warn
python3 "$ROOT/bench/ui/webkit_bench.py" "$BIN" dist-bench/transcript-bench.js "window.__transcriptBench()"
