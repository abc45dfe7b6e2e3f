#!/usr/bin/env bash
# The transcript at scale inside the shipped page under WebKitGTK: a 1 MB turn in each mode, 5,000 turns, hostile
# formula lines, then a burst of 2,000 turns in one batch through the application's own bridge (the real window).
# Needs the built executable, WebKitWebDriver and Xvfb. Run by hand, never by CI. VOX_BENCH=scale or burst runs one.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="${VOX_BIN:-$ROOT/build/translate-desktop/voxantra}"
if [[ ! -x "$BIN" || ! -x /usr/bin/WebKitWebDriver ]] || ! command -v Xvfb >/dev/null; then
  echo "needs $BIN, /usr/bin/WebKitWebDriver and Xvfb" >&2
  exit 1
fi
cd "$ROOT/ui"
npx --no-install vite build -c vite.checks.config.ts --mode scale --logLevel warn
case "${VOX_BENCH:-all}" in
  scale) expr="window.__transcriptScaleBench()" ;;
  burst) expr="window.__transcriptBurstBench()" ;;
  *) expr="window.__transcriptScaleBench().then((a) => window.__transcriptBurstBench().then((b) => a.concat(b)))" ;;
esac
python3 "$ROOT/bench/ui/webkit_bench.py" "$BIN" dist-bench/transcript-scale-bench.js "$expr"
