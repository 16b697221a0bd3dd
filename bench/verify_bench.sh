#!/usr/bin/env bash
# Times `kovra verify @0` on the Linux 6.1 source tree (one snapshot, warm cache) with 8 workers and
# with 1, beside a floor for the same work done by standard tools: SQLite's own checks of the
# manifest (`sqlite3 manifest.db 'PRAGMA integrity_check; PRAGMA foreign_key_check'`, which reads
# every page, more than verify's quick_check) followed by `find` over the chunk store with a stat
# of every chunk file (its size). verify does both and also walks the snapshot's tree and checks
# every reference against contents and content_chunks, so a ratio near 1 means the checks cost
# little beyond reading what they must read.
#   bench/verify_bench.sh [--rounds N] [KOVRA_BINARY]
# The three commands run in turn in every round (at least 3, default 5), after one untimed run of
# each that warms the page cache; the script prints every round, then the median of each command
# and the ratios of the medians. A machine with fewer than 8 processors clamps "--parallel 8" to
# its count (verify prints a note; the line says which count ran). The corpus is prepared once in
# the cache of bench/linux_tree.sh; the scratch copy (KOVRA_BENCH_DIR, default /tmp) is deleted at
# the end. This is a manual benchmark; no test or CI job runs it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/linux_tree.sh
. "$here/linux_tree.sh"
bench_arguments 5 "$@"
[ "$rounds" -ge 3 ] || { echo "--rounds must be at least 3." >&2; exit 2; }
scratch_linux_tree kovra-verify-bench
cd "$tree"
"$kovra" init > /dev/null
"$kovra" save > /dev/null 2>&1
db=.kovra/store/manifests/manifest.db
cas=.kovra/store/cas
chunks=$(find "$cas" -type f | wc -l)
echo "corpus: Linux 6.1, $(find . -path ./.kovra -prune -o -type f -print | wc -l) files," \
  "$chunks chunk files, manifest.db $(( $(stat -c %s "$db") / 1048576 )) MiB," \
  "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"

floor() {
  sqlite3 -readonly "$db" 'PRAGMA integrity_check; PRAGMA foreign_key_check' > /dev/null
  find "$cas" -type f -printf '%s\n' > /dev/null
}
verify8() { "$kovra" verify --parallel 8 @0 > /dev/null 2> "$work/err8"; }
verify1() { "$kovra" verify --parallel 1 @0 > /dev/null 2> "$work/err1"; }

seconds() {  # command: runs it, prints its wall-clock seconds
  local start end
  start=$(date +%s.%N)
  "$@" || { echo "$* failed." >&2; cat "$work"/err* >&2; exit 1; }
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.3f}')"
}

floor; verify8; verify1
grep -h "^Note:" "$work/err8" || true
: > "$work/times"
for round in $(seq 1 "$rounds"); do
  f=$(seconds floor)
  v8=$(seconds verify8)
  v1=$(seconds verify1)
  echo "$f $v8 $v1" >> "$work/times"
  printf 'round %d: floor %6.3f s  verify --parallel 8 %6.3f s  verify --parallel 1 %6.3f s\n' \
    "$round" "$f" "$v8" "$v1"
done
python3 - "$work/times" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
floor, v8, v1 = (statistics.median(column) for column in zip(*rows))
print(f"median:  floor {floor:6.3f} s  verify --parallel 8 {v8:6.3f} s  verify --parallel 1 {v1:6.3f} s")
print(f"ratios:  verify 8 / floor x{v8 / floor:.2f}  verify 1 / floor x{v1 / floor:.2f}  "
      f"verify 8 / verify 1 x{v8 / v1:.2f}")
PY
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
