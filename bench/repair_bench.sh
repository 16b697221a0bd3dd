#!/usr/bin/env bash
# Times `kovra repair prepare`, `kovra repair verify` and `kovra repair run` on the save
# benchmark's corpus and compares prepare with reading and XOR-ing the same chunk files in groups
# of ten (the plain parity alone). Verify reads and hashes every chunk file and every shard.
#   bench/repair_bench.sh [KOVRA_BINARY]
# Corpus size as in save_bench.sh (KOVRA_BENCH_SMALL_FILES, KOVRA_BENCH_LARGE_FILES). The run
# rebuilds 1% of the chunk files after deleting them. Prints seconds per step and the ratio
# prepare / reference, which should stay below 2.
set -euo pipefail
kovra=$(realpath "${1:-"$(dirname "$0")/../build/cli/kovra"}")
small=${KOVRA_BENCH_SMALL_FILES:-50000}
large=${KOVRA_BENCH_LARGE_FILES:-200}
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-repair-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
corpus="$work/corpus"

python3 "$(dirname "$0")/bench_corpus.py" "$corpus" "$small" "$large"
cd "$corpus"
"$kovra" init > /dev/null
"$kovra" save > /dev/null 2>&1
cas="$corpus/.kovra/store/cas"
chunks=$(find "$cas" -type f -name '*.zst' | wc -l)
bytes=$(find "$cas" -type f -name '*.zst' -printf '%s\n' | awk '{s += $1} END {print s + 0}')
echo "chunk files: $chunks, $((bytes / 1048576)) MiB stored, $(nproc) processors"

seconds() {  # command... ; prints the elapsed seconds
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2> "$work/err" || { cat "$work/err"; exit 1; }
  end=$(date +%s.%N)
  python3 -c "print(f'{max($end - $start, 1e-3):.3f}')"
}

xor_reference() {
  find "$cas" -type f -name '*.zst' -print0 | sort -z | python3 -c '
import sys
paths = sys.stdin.buffer.read().split(b"\0")[:-1]
for start in range(0, len(paths), 10):
    parity = 0
    for path in paths[start:start + 10]:
        with open(path, "rb") as f:
            parity ^= int.from_bytes(f.read(), "little")
    parity.to_bytes(max(1, (parity.bit_length() + 7) // 8), "little")
'
}

reference=$(seconds xor_reference)
prepare=$(seconds "$kovra" repair prepare @0)
echo "reference: read and XOR the chunk files  $reference s"
echo "repair prepare                           $prepare s"
verify=$(seconds "$kovra" repair verify @0)
echo "repair verify                            $verify s"
find "$cas" -type f -name '*.zst' | sort | awk 'NR % 100 == 0' | xargs -r rm -f
run=$(seconds "$kovra" repair run @0)
echo "repair run (1% of the chunk files lost)  $run s"
python3 -c "print(f'prepare / reference: {$prepare / $reference:.2f} (target: at most 2.00)')"
