#!/usr/bin/env bash
# Times `kovra diff` on the save benchmark's corpus (same generator and seed; scale with
# KOVRA_BENCH_SMALL_FILES and KOVRA_BENCH_LARGE_FILES):
#   bench/diff_bench.sh [KOVRA_BINARY]
# Runs, each with seconds and peak RSS:
#   - two identical snapshots (target: well under a second; equal tree hashes end the descent),
#   - two snapshots differing in 1% of the files (target: within 2x of the identical case plus
#     the changed paths),
#   - the newest snapshot against the unchanged working folder, beside an unchanged save of the
#     same folder (target: no slower than that save),
#   - the same with unlimited lists and --detail (the general pipeline, lists in files),
#   - the general pipeline at ten times the corpus, to compare peak RSS (target: flat, the right
#     index spills) when KOVRA_BENCH_TENFOLD=1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kovra=$(realpath "${1:-"$here/../build/cli/kovra"}")
small=${KOVRA_BENCH_SMALL_FILES:-50000}
large=${KOVRA_BENCH_LARGE_FILES:-200}
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-diff-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

timed() {  # label command...
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/out" 2> "$work/err" || { cat "$work/err"; exit 1; }
  read -r s rss < "$work/time"
  printf '%-48s %8.2f s  peak RSS %8.1f MiB\n' "$label" "$s" "$(python3 -c "print($rss / 1024)")"
}

run_corpus() {  # label small large
  local label=$1 corpus="$work/corpus-$1"
  python3 "$here/bench_corpus.py" "$corpus" "$2" "$3"
  echo "corpus $label: $(find "$corpus" -type f | wc -l) files, $(du -sh "$corpus" | cut -f1)"
  cd "$corpus"
  "$kovra" init > /dev/null
  "$kovra" save > /dev/null 2>&1
  "$kovra" save > /dev/null 2>&1
  timed "$label: diff of two identical snapshots" "$kovra" diff @1 @0
  find "$corpus" -path "$corpus/.kovra" -prune -o -type f -name '*.bin' -print | sort | awk 'NR % 100 == 0' |
    while read -r f; do printf 'changed' >> "$f"; done
  "$kovra" save > /dev/null 2>&1
  timed "$label: diff of snapshots, 1% changed" "$kovra" diff @1 @0 --no-list
  timed "$label: save, no change" "$kovra" save
  timed "$label: diff of @0 against the working folder" "$kovra" diff @0 . --no-list
  timed "$label: same, unlimited lists and --detail" "$kovra" diff @1 . --limit -1 --detail
  timed "$label: general pipeline, snapshots, --limit -1" "$kovra" diff @2 @0 --limit -1
  cd "$work"
  rm -rf "$corpus"
}

run_corpus base "$small" "$large"
if [ "${KOVRA_BENCH_TENFOLD:-0}" = 1 ]; then
  run_corpus tenfold "$((small * 10))" "$large"
fi
