#!/usr/bin/env bash
# Peak RSS of `kovra diff @1 @0 --json --limit -1` over a snapshot whose root is a tree of shared
# subtrees (2^(K+1) files, 2^(K+2) paths; K=20 by default, KOVRA_BENCH_DEPTH to change):
#   bench/diff_shared_subtree_bench.sh [KOVRA_BINARY]
# Runs the comparison twice: without limits (the right index stays in memory while the machine
# has memory to spare), and under an address-space limit of KOVRA_BENCH_LIMIT_KIB (1600000 by
# default), where the right index must move into its spill database at once instead of running
# out of memory (target: exit 0, the same report, peak RSS a small fraction of the limit).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kovra=$(realpath "${1:-"$here/../build/cli/kovra"}")
depth=${KOVRA_BENCH_DEPTH:-20}
limit=${KOVRA_BENCH_LIMIT_KIB:-1600000}
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-diff-shared.XXXXXX")
trap 'rm -rf "$work"' EXIT

timed() {  # label limit command...
  local label=$1 kib=$2; shift 2
  (ulimit -v "$kib"; /usr/bin/time -f "%e %M" -o "$work/time" "$@" > "$work/$label.json" 2> "$work/err") ||
    { tail -n 3 "$work/err"; exit 1; }
  read -r s rss < "$work/time"
  printf '%-28s %8.2f s  peak RSS %8.1f MiB\n' "$label" "$s" "$(python3 -c "print($rss / 1024)")"
}

mkdir "$work/ws"
cd "$work/ws"
"$kovra" init > /dev/null
echo hello > f.txt
"$kovra" save > /dev/null 2>&1
python3 "$here/craft_shared_subtree_snapshot.py" "$depth" > /dev/null
timed unlimited unlimited "$kovra" diff @1 @0 --json --limit -1
timed "limit-$limit-KiB" "$limit" "$kovra" diff @1 @0 --json --limit -1
cmp -s "$work/unlimited.json" "$work/limit-$limit-KiB.json" && echo "reports: identical" ||
  { echo "reports differ"; exit 1; }
