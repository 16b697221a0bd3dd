#!/usr/bin/env bash
# Times `kovra extract` against `cp -a` of the same tree, and `kovra restore` onto an identical
# tree and onto a tree with 1% of its files changed.
#   bench/extract_restore_bench.sh [KOVRA_BINARY [BASELINE_KOVRA_BINARY]]
# The corpus is the save benchmark's (same generator and seed; scale with
# KOVRA_BENCH_SMALL_FILES and KOVRA_BENCH_LARGE_FILES). Target: extract within 2x of cp -a.
# With a baseline binary (a build of an earlier commit; the repository format is the same), each
# extract also runs with it on the same repository, alternately, KOVRA_BENCH_ROUNDS times (3),
# and the best times are compared: the check of every chunk and tree against its hash must keep
# extract within 15% of the baseline.
set -euo pipefail
kovra=$(realpath "${1:-"$(dirname "$0")/../build/cli/kovra"}")
baseline=${2:+$(realpath "$2")}
rounds=${KOVRA_BENCH_ROUNDS:-3}
small=${KOVRA_BENCH_SMALL_FILES:-50000}
large=${KOVRA_BENCH_LARGE_FILES:-200}
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-extract-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"

python3 "$(dirname "$0")/bench_corpus.py" "$corpus" "$small" "$large"

files=$(find "$corpus" -type f | wc -l)
bytes=$(du -sb "$corpus" | cut -f1)
mb=$(python3 -c "print($bytes / 1e6)")
echo "corpus: $files files, $mb MB, $(nproc) processors"

report() {  # label seconds peak-kib
  python3 -c "
label, s, rss = '$1', float('$2'), int('$3')
s = max(s, 1e-3)
print(f'{label:<36} {s:8.2f} s  {$mb / s:9.1f} MB/s  {$files / s:10.0f} files/s  peak RSS {rss / 1024:7.1f} MiB')"
}

timed() {  # label command...
  local label=$1; shift
  sync; echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/err" || { cat "$work/err"; exit 1; }
  read -r s rss < "$work/time"
  report "$label" "$s" "$rss"
}

(cd "$corpus" && "$kovra" init > /dev/null && "$kovra" save > /dev/null 2>&1)
cd "$corpus"

timed "reference: cp -a" cp -a "$corpus" "$work/copy"
rm -rf "$work/copy"
best_extract() {  # binary parallel -> best seconds of $rounds runs on stdout
  local binary=$1 parallel=$2 best="" s rss
  local args=(extract --output "$work/out")
  [ "$parallel" = default ] || args+=(--parallel "$parallel")
  for _ in $(seq "$rounds"); do
    sync; echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true
    /usr/bin/time -f "%e %M" -o "$work/time" "$binary" "${args[@]}" @0 > /dev/null 2> "$work/err" ||
      { cat "$work/err" >&2; exit 1; }
    diff -r --no-dereference --exclude=.kovra "$corpus" "$work/out" > /dev/null
    rm -rf "$work/out"
    read -r s rss < "$work/time"
    best=$(python3 -c "print(min(float('$s'), float('${best:-$s}')))")
  done
  echo "$best"
}

for parallel in 1 default; do
  if [ -z "$baseline" ]; then
    args=(extract --output "$work/out")
    [ "$parallel" = default ] || args+=(--parallel "$parallel")
    timed "extract @0 (parallel $parallel)" "$kovra" "${args[@]}" @0
    diff -r --no-dereference --exclude=.kovra "$corpus" "$work/out" > /dev/null
    rm -rf "$work/out"
    continue
  fi
  checked=$(best_extract "$kovra" "$parallel")
  before=$(best_extract "$baseline" "$parallel")
  report "extract @0 (parallel $parallel)" "$checked" 0
  report "baseline extract @0 (parallel $parallel)" "$before" 0
  python3 -c "print(f'extract with checks vs baseline (parallel $parallel): {100 * ($checked / max($before, 1e-3) - 1):+.1f}%')"
done

timed "restore @0, identical tree" "$kovra" restore @0
find "$corpus" -path "$corpus/.kovra" -prune -o -type f -name '*.bin' -print | sort | awk 'NR % 100 == 0' |
  while read -r f; do printf 'changed' >> "$f"; done
timed "restore @0, 1% changed" "$kovra" restore @0
