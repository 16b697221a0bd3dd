#!/usr/bin/env bash
# Times `kovra save` on a deterministic corpus beside reference lines for the same machine.
#   bench/save_bench.sh [KOVRA_BINARY]
# Corpus (scale with KOVRA_BENCH_SMALL_FILES and KOVRA_BENCH_LARGE_FILES): small files of 1-64 KiB
# in folders of 20, large files of 1-16 MiB, 20% of all files repeating another file's content.
# Prints, per run: seconds, MB/s, files/s and peak RSS, for a first save, a save without changes
# and a save after changing 1% of the files, at --parallel 1 and at the default parallelism
# (KOVRA_BENCH_PARALLEL="1 default" chooses the runs).
set -euo pipefail
kovra=$(realpath "${1:-"$(dirname "$0")/../build/cli/kovra"}")
small=${KOVRA_BENCH_SMALL_FILES:-50000}
large=${KOVRA_BENCH_LARGE_FILES:-200}
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-save-bench.XXXXXX")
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
print(f'{label:<34} {s:8.2f} s  {$mb / s:9.1f} MB/s  {$files / s:10.0f} files/s  peak RSS {rss / 1024:7.1f} MiB')"
}

timed() {  # label command...
  local label=$1; shift
  # Cold-cache runs only when asked: dropping caches slows everything else on the machine.
  if [ "${KOVRA_BENCH_DROP_CACHES:-0}" = 1 ]; then sync; echo 3 > /proc/sys/vm/drop_caches; fi
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/err" || { cat "$work/err"; exit 1; }
  read -r s rss < "$work/time"
  report "$label" "$s" "$rss"
}

timed "reference: tar | zstd -4 -T0" sh -c "tar cf - -C '$corpus' . | zstd -4 -T0 -q > /dev/null"
timed "reference: b3sum over the tree" sh -c "find '$corpus' -type f -print0 | xargs -0 b3sum > /dev/null"

for parallel in ${KOVRA_BENCH_PARALLEL:-1 default}; do
  rm -rf "$corpus/.kovra" "$corpus/kovraignore.json"
  (cd "$corpus" && "$kovra" init > /dev/null)
  args=(save)
  [ "$parallel" = default ] || args+=(--parallel "$parallel")
  cd "$corpus"
  timed "save, first (parallel $parallel)" "$kovra" "${args[@]}"
  timed "save, no change (parallel $parallel)" "$kovra" "${args[@]}"
  find "$corpus" -path "$corpus/.kovra" -prune -o -type f -name '*.bin' -print | sort | awk 'NR % 100 == 0' |
    while read -r f; do printf 'changed' >> "$f"; done
  timed "save, 1% changed (parallel $parallel)" "$kovra" "${args[@]}"
  cd "$work"
done
