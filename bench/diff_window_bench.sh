#!/usr/bin/env bash
# Times the desktop's diff results window (bench/gui/DiffResultWindowBench.cpp):
#   bench/diff_window_bench.sh [BUILD_DIR]
# BUILD_DIR (default build/) needs the targets kovra and DiffResultWindowBench (a Release build
# with KOVRA_BUILD_BENCH and KOVRA_BUILD_DESKTOP). Prints:
#   - the filter per keystroke over 10,000 listed paths (goal: under 50 ms),
#   - on a generated text tree (KOVRA_BENCH_FILES files, 20,000 by default) with every 8th file
#     changed, 500 added and 300 removed: `kovra diff @0 . --limit -1 --json` alone against the
#     diff window's run until its results have drawn (goal: within 1.5x).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-"$here/../build"}")
files=${KOVRA_BENCH_FILES:-20000}
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-diff-window-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export PATH="$build/cli:$PATH"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The window reads and writes its per-user settings in a private home.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

"$build/bench/DiffResultWindowBench" filter "${KOVRA_BENCH_ROWS:-10000}"

tree="$work/tree"
python3 "$here/bench_corpus.py" --text "$tree" "$files"
cd "$tree"
kovra init > /dev/null
kovra save > /dev/null 2>&1
find . -path ./.kovra -prune -o -type f -name '*.txt' -print | sort | awk 'NR % 8 == 0' |
  while read -r f; do printf 'changed\n' >> "$f"; done
find . -path ./.kovra -prune -o -type f -name '*.txt' -print | sort | awk 'NR % 8 == 1 && ++n <= 300' | xargs rm -f
mkdir -p added
for i in $(seq 1 500); do printf 'new %d\n' "$i" > "added/n$i.txt"; done
echo "tree: $(find . -path ./.kovra -prune -o -type f -print | wc -l) files"
"$build/bench/DiffResultWindowBench" diff "$tree" 3
