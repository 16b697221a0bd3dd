#!/usr/bin/env bash
# Times `kovra diff @0 .` on the Linux 6.1 source tree beside b3sum hashing the same files in 8
# parallel processes, the limit for a comparison that reads every file of the working folder.
# Each process hashes 1024 files one after another on one thread, as each of kovra's 8 workers
# does: with fewer names per process the run mostly starts processes, and b3sum's own thread
# pool per process only adds thread starts for files this small.
#   bench/diff_working_folder_bench.sh [--rounds N] [KOVRA_BINARY]
# The tree (bench/linux_tree.sh) is copied to a scratch folder (KOVRA_BENCH_DIR, default /tmp)
# with an ignore file that leaves nothing out but .kovra, and saved once. After one untimed run of
# each (a warm page cache for both), N rounds (default 3) alternate kovra and b3sum; every round
# prints both times and their ratio, and the last line the ratio of the sums (target: at most
# 1.5). Both run under the caller's CPU affinity (for example taskset -c 2-7), kovra with its
# default worker count. The scratch folder is deleted at the end. A manual benchmark; no test or
# CI job runs it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/linux_tree.sh
. "$here/linux_tree.sh"
bench_arguments 3 "$@"
command -v b3sum > /dev/null || { echo "b3sum is needed (Debian package b3sum)." >&2; exit 1; }
scratch_linux_tree kovra-diff-working-bench
printf '{\n  "exclude": [".kovra/**"],\n  "excludeFiles": []\n}\n' > "$tree/kovraignore.json"
cd "$tree"
"$kovra" init > /dev/null
"$kovra" save > /dev/null 2>&1
find . -path ./.kovra -prune -o -type f -print0 > "$work/files"
echo "Linux 6.1 source: $(tr -cd '\0' < "$work/files" | wc -c) files," \
  "$(du -sh --exclude=.kovra . | cut -f1); kovra $kovra; CPUs $(nproc)"

run_kovra() { "$kovra" diff @0 . --no-list > "$work/out" 2> /dev/null; }
run_b3sum() { xargs -0 -P 8 -n 1024 b3sum --num-threads 1 < "$work/files" > /dev/null; }
seconds() {  # command: prints its wall-clock seconds
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.3f}')"
}

run_kovra
grep -q '  Changed   : 0' "$work/out" || { echo "The diff of an unchanged tree found changes:"; cat "$work/out"; exit 1; }
run_b3sum
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
total_kovra=0
total_b3sum=0
for round in $(seq 1 "$rounds"); do
  k=$(seconds run_kovra)
  b=$(seconds run_b3sum)
  total_kovra=$(python3 -c "print($total_kovra + $k)")
  total_b3sum=$(python3 -c "print($total_b3sum + $b)")
  python3 -c "print(f'  round $round: kovra diff @0 . {$k:7.2f} s   b3sum x8 {$b:7.2f} s   x{$k / $b:5.2f}')"
done
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 -c "print(f'  all rounds: kovra {$total_kovra:.2f} s, b3sum {$total_b3sum:.2f} s, ratio x{$total_kovra / $total_b3sum:.2f} (target 1.50)')"
