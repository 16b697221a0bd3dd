#!/usr/bin/env bash
# Runs a first save and an extract of the Linux 6.1 source tree with two or more builds of kovra
# side by side, for a change whose worth is measured against the build without it:
#     bench/linux_tree_builds_bench.sh [--rounds N] KOVRA_BINARY KOVRA_BINARY...
# The tree (bench/linux_tree.sh) is copied to a scratch folder (KOVRA_BENCH_DIR, default /tmp)
# with an ignore file that leaves nothing out but .kovra. After one untimed first save and
# extract per build (a warm page cache for all), N rounds (default 5) run every build in turn,
# each round starting one build later in the list than the last, so no build always runs first;
# each run saves into a fresh repository and extracts @0 of it into an empty folder, each command
# after a `sync`. Every line shows wall-clock, user and system seconds and the load average when
# the command started; the summary gives per build and command the median wall-clock seconds and
# the CPU seconds (user + system) of all rounds, and each build's ratio to the first one: on a
# busy machine the CPU seconds are the steadier figure. Needs about 4 GB per build in the scratch
# folder; everything is deleted at the end. A manual benchmark; no test or CI job runs it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/linux_tree.sh
. "$here/linux_tree.sh"
bench_arguments 5 "$@"
[ ${#builds[@]} -ge 2 ] || { echo "Name two or more kovra binaries." >&2; exit 2; }
scratch_linux_tree kovra-builds-bench
printf '{\n  "exclude": [".kovra/**"],\n  "excludeFiles": []\n}\n' > "$tree/kovraignore.json"
echo "Linux 6.1 source: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1); CPUs $(nproc)"
for i in "${!builds[@]}"; do echo "build $i: ${builds[$i]}"; done

# run BUILD-INDEX ROUND: a first save into a fresh repository, then an extract of it; appends
# "build command seconds user system" to the results.
run() {
  local kovra=${builds[$1]} s u sy start_load
  rm -rf "$tree/.kovra" "$work/out"
  (cd "$tree" && "$kovra" init > /dev/null)
  for command in first_save extract; do
    sync
    start_load=$(cut -d' ' -f1 /proc/loadavg)
    if [ "$command" = first_save ]; then
      (cd "$tree" && /usr/bin/time -f "%e %U %S" -o "$work/time" "$kovra" save > /dev/null 2> "$work/err") ||
        { cat "$work/err" >&2; exit 1; }
    else
      (cd "$tree" && /usr/bin/time -f "%e %U %S" -o "$work/time" "$kovra" extract --output "$work/out" @0 \
        > /dev/null 2> "$work/err") || { cat "$work/err" >&2; exit 1; }
    fi
    read -r s u sy < "$work/time"
    [ "$2" = warm ] && continue
    echo "$1 $command $s $u $sy" >> "$work/results"
    printf '    build %s  %-10s %8.2f s  (user %7.2f s, system %7.2f s, load %5s)\n' \
      "$1" "$command" "$s" "$u" "$sy" "$start_load"
  done
}

: > "$work/results"
echo "Warming up..."
for i in "${!builds[@]}"; do run "$i" warm; done
count=${#builds[@]}
for ((round = 0; round < rounds; round++)); do
  echo "round $((round + 1)) of $rounds"
  for ((k = 0; k < count; k++)); do run $(((round + k) % count)) "$round"; done
done
rm -rf "$tree/.kovra" "$work/out"

python3 - "$work/results" "$count" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
count = int(sys.argv[2])
for command in ("first_save", "extract"):
    walls, cpus = {}, {}
    for build, name, s, u, sy in rows:
        if name != command: continue
        walls.setdefault(int(build), []).append(float(s))
        cpus[int(build)] = cpus.get(int(build), 0.0) + float(u) + float(sy)
    print(f"{command}:")
    for b in range(count):
        wall, cpu = statistics.median(walls[b]), cpus[b]
        print(f"    build {b}: median {wall:7.2f} s ({wall / statistics.median(walls[0]):.3f} of build 0), "
              f"CPU {cpu:8.2f} s over {len(walls[b])} rounds ({cpu / cpus[0]:.3f} of build 0)")
PY
