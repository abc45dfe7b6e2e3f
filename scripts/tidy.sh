#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy from a configured build folder's compile_commands.json.
#   scripts/tidy.sh [build-dir] [file regex]   every compiled source (by hand: it parses the whole tree, minutes)
#   scripts/tidy.sh --changed [build-dir]      only the sources a change touches (scripts/test.sh, so CI): the files
#       the last commit changes against its first parent (for a merge, all the merged branch brings), the working
#       tree's uncommitted and new files, and for a changed header every source that includes a header of that name.
#       Without a parent commit (a shallow clone) it checks everything.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CHANGED=0
if [[ "${1:-}" == --changed ]]; then
  CHANGED=1
  shift
fi
BUILD="${1:-$ROOT/build}"
FILTER="${2:-$ROOT/(translate-core|translate-desktop|radevovor-aderazodo|dsp-support|voice|bench)/}"
if [[ ! -f "$BUILD/compile_commands.json" ]]; then
  echo "tidy: no $BUILD/compile_commands.json; build first (scripts/build.sh)" >&2
  exit 2
fi
# clang cannot read GCC's precompiled headers: it gets the commands without them (each source then includes what it
# uses, which is what clang-tidy should see anyway).
DB="$(mktemp -d /tmp/voxantra-tidy.XXXXXX)"
trap 'rm -rf "$DB"' EXIT
python3 -c '
import json, re, sys
entries = json.load(open(sys.argv[1]))
for e in entries:
    e["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", e["command"])
json.dump(entries, open(sys.argv[2], "w"))
' "$BUILD/compile_commands.json" "$DB/compile_commands.json"
# The tree is compiled by GCC: clang does not know some of its warning options.
TIDY=(run-clang-tidy -quiet -p "$DB" -j "${VOX_JOBS:-$(nproc)}" -extra-arg=-Wno-unknown-warning-option)

if ((CHANGED)) && git -C "$ROOT" rev-parse -q --verify HEAD^1 >/dev/null; then
  mapfile -t files < <(
    cd "$ROOT"
    { git diff --name-only HEAD^1 HEAD; git diff --name-only HEAD; git ls-files --others --exclude-standard; } |
      sort -u | grep -E '\.(cpp|h)$' || true)
  mapfile -t sources < <(python3 - "$ROOT" "$BUILD/compile_commands.json" "${files[@]}" <<'EOF'
import json, os, re, sys
root, db, changed = sys.argv[1], sys.argv[2], sys.argv[3:]
compiled = sorted({os.path.realpath(os.path.join(e["directory"], e["file"])) for e in json.load(open(db))})
compiled = [f for f in compiled if f.startswith(root + "/") and f.endswith(".cpp")]
wanted = {os.path.realpath(os.path.join(root, f)) for f in changed if f.endswith(".cpp")}
headers = {os.path.basename(f) for f in changed if f.endswith(".h")}
if headers:
    include = re.compile(r'#include\s+"(?:[^"]*/)?(' + "|".join(map(re.escape, headers)) + ')"')
    for f in compiled:
        with open(f, errors="replace") as text:
            if include.search(text.read()):
                wanted.add(f)
for f in compiled:
    if f in wanted:
        print("^" + re.escape(f) + "$")
EOF
  )
  if ((${#sources[@]} == 0)); then
    echo "tidy: the change touches no compiled C++ source"
    exit 0
  fi
  echo "tidy: ${#sources[@]} sources the change touches"
  "${TIDY[@]}" "${sources[@]}"
else
  if ((CHANGED)); then echo "tidy: no parent commit to compare with; checking every source"; fi
  "${TIDY[@]}" "$FILTER"
fi
