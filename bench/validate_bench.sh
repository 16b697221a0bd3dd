#!/usr/bin/env bash
# Times `kovra validate` on the save benchmark's corpus beside a reference that reads, decompresses
# and hashes the same bytes with outside tools: every chunk file of every content of the snapshot,
# in ord order, decompressed by `zstd -dc` into one `b3sum`. (Starting two processes per content
# would time process start-up, not the work.)
#   bench/validate_bench.sh [KOVRA_BINARY]
# Corpus size as for save_bench.sh (KOVRA_BENCH_SMALL_FILES, KOVRA_BENCH_LARGE_FILES).
# Prints seconds, MB/s of file content, files/s and peak RSS for the reference, for validate at
# --parallel 1 and at the default parallelism, and for verify (chunk presence only).
set -euo pipefail
kovra=$(realpath "${1:-"$(dirname "$0")/../build/cli/kovra"}")
small=${KOVRA_BENCH_SMALL_FILES:-50000}
large=${KOVRA_BENCH_LARGE_FILES:-200}
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-validate-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"

python3 "$(dirname "$0")/bench_corpus.py" "$corpus" "$small" "$large"
(cd "$corpus" && "$kovra" init > /dev/null && "$kovra" save > /dev/null 2>&1)

files=$(find "$corpus" -path "$corpus/.kovra" -prune -o -type f -print | wc -l)
bytes=$(find "$corpus" -path "$corpus/.kovra" -prune -o -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
mb=$(python3 -c "print($bytes / 1e6)")
echo "corpus: $files files, $mb MB, $(nproc) processors"

report() {  # label seconds peak-kib
  python3 -c "
label, s, rss = '$1', float('$2'), int('$3')
s = max(s, 1e-3)
print(f'{label:<40} {s:8.2f} s  {$mb / s:9.1f} MB/s  {$files / s:10.0f} files/s  peak RSS {rss / 1024:7.1f} MiB')"
}

timed() {  # label command...
  local label=$1; shift
  if [ "${KOVRA_BENCH_DROP_CACHES:-0}" = 1 ]; then sync; echo 3 > /proc/sys/vm/drop_caches; fi
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/err" || { cat "$work/err"; exit 1; }
  read -r s rss < "$work/time"
  report "$label" "$s" "$rss"
}

# The chunk files of each distinct content of the snapshot in ord order, one per line.
db="$corpus/.kovra/store/manifests/manifest.db"
cas="$corpus/.kovra/store/cas"
sqlite3 "$db" "SELECT '$cas/' || substr(chunk_id,1,2) || '/' || substr(chunk_id,3,2) || '/' || chunk_id || '.zst' FROM content_chunks ORDER BY content_hash, ord;" > "$work/chunks"
timed "reference: zstd -dc | b3sum" sh -c "xargs zstd -dc -q < '$work/chunks' | b3sum > /dev/null"

cd "$corpus"
timed "validate (parallel 1)" "$kovra" validate --parallel 1 @0
timed "validate (default parallelism)" "$kovra" validate @0
timed "verify (default parallelism)" "$kovra" verify @0
