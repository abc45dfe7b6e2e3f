#!/usr/bin/env bash
# Renderer benchmark (Node + jsdom): formulas vs plain KaTeX, the SVG sanitiser vs DOMPurify, figures per kind.
# Prints RATIO lines against the peers measured in the same run. Run by hand, never by CI.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT/ui"
exec npx --no-install vite-node bench/renderers.ts
