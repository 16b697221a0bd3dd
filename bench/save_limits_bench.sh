#!/usr/bin/env bash
# Times kovra's save and extract on real and generated trees, each beside the limit the same
# machine reaches in the same run, and prints the ratio, peak RSS and CPU use of every line.
#   bench/save_limits_bench.sh [--skip-400k] [--only linux|100k|400k] [KOVRA_BINARY]
# Corpora, prepared once and kept in KOVRA_BENCH_CACHE (default /var/cache/kovra-bench, or
# ~/.cache/kovra-bench when that is not writable), never in the repository:
#   linux  the Linux 6.1 source tree of Debian's linux-source-6.1 package (apt-get download)
#   100k   100,000 generated text files of 1-4 KB, 500 to a folder (bench_corpus.py --text)
#   400k   the same with 400,000 files (--skip-400k leaves it out for quick runs)
# Each corpus is copied to a scratch folder (KOVRA_BENCH_DIR, default /tmp) and saved there:
#   first save          beside  tar cf - . | zstd -4 -T0 > /dev/null
#   unchanged save      beside  find . -type f (also at --parallel 1)
#   save, 1% touched    beside  the unchanged save plus reading the touched files
#   extract             beside  zstd -dc tree.tar.zst | tar -x
# The machine's load average is printed before and after each corpus: other work on a shared
# machine moves every figure, and so does deleting many files on the same file system shortly
# before (a journal-less ext4 passes over freshly freed inodes, which slows every file created).
# The scratch folders, about three times the corpora's size, are deleted at the end. This is a
# manual benchmark; no test or CI job runs it.
set -euo pipefail

skip400k=0
only=""
kovra=""
while [ $# -gt 0 ]; do
  case "$1" in
    --skip-400k) skip400k=1 ;;
    --only) only=$2; shift ;;
    *) kovra=$1 ;;
  esac
  shift
done
here=$(cd "$(dirname "$0")" && pwd)
kovra=${kovra:-"$here/../build/cli/kovra"}
kovra=$(realpath "$kovra")

. "$here/linux_tree.sh"
cache=$(bench_cache_dir)
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-limits-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

prepare_text() {  # files
  local tree="$cache/text-$1"
  [ -f "$tree/.prepared" ] && return
  rm -rf "$tree"
  python3 "$here/bench_corpus.py" --text "$tree" "$1"
  touch "$tree/.prepared"
}

# Runs a command, keeps its seconds, peak RSS (KiB) and CPU use (%) in $secs, $rss and $cpu.
measure() {
  /usr/bin/time -f "%e %M %P" -o "$work/time" "$@" > /dev/null 2> "$work/err" ||
    { cat "$work/err"; exit 1; }
  read -r secs rss cpu < "$work/time"
}

line() {  # label seconds limit-seconds rss-kib cpu
  python3 -c "
label, s, limit, rss, cpu = '$1', float('$2'), float('$3'), int('$4'), '$5'
ratio = s / max(limit, 1e-3)
print(f'  {label:<30} {s:8.2f} s  limit {limit:7.2f} s  x{ratio:5.2f}  peak RSS {rss / 1024:7.1f} MiB  CPU {cpu:>5}')"
}

load() { echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"; }

run_corpus() {  # name source-tree
  # Each corpus keeps its own scratch folder until the end: ext4 passes over inodes freed in the
  # last minutes when it allocates new ones, so deleting one corpus would slow the next one's
  # saves and extracts.
  local name=$1 source=$2 scratch
  scratch=$(mktemp -d "$work/corpus.XXXXXX")
  local tree="$scratch/tree"
  cp -a "$source" "$tree"
  rm -f "$tree/.prepared"
  # The save flushes the whole file system: it must not pay for writing out the copy.
  sync
  local files bytes
  files=$(find "$tree" -type f | wc -l)
  bytes=$(du -sb "$tree" | cut -f1)
  echo "== $name: $files files, $((bytes / 1000000)) MB, $(nproc) processors"
  load
  cd "$tree"

  measure sh -c "tar cf - . | zstd -4 -T0 -q > /dev/null"
  local tarSecs=$secs
  "$kovra" init > /dev/null
  echo '{}' > kovraignore.json
  measure "$kovra" save
  line "first save" "$secs" "$tarSecs" "$rss" "$cpu"

  measure sh -c "find . -path ./.kovra -prune -o -type f -print > /dev/null"
  local findSecs=$secs
  measure "$kovra" save
  local unchangedSecs=$secs
  line "unchanged save" "$secs" "$findSecs" "$rss" "$cpu"
  measure "$kovra" save --parallel 1
  line "unchanged save, --parallel 1" "$secs" "$findSecs" "$rss" "$cpu"

  find . -path ./.kovra -prune -o -type f -print | sort | awk 'NR % 100 == 0' > "$work/touched"
  while read -r f; do printf '\n// touched\n' >> "$f"; done < "$work/touched"
  measure sh -c "xargs -d '\n' cat < '$work/touched' > /dev/null"
  local touchedLimit
  touchedLimit=$(python3 -c "print($unchangedSecs + $secs)")
  measure "$kovra" save
  line "save, 1% touched" "$secs" "$touchedLimit" "$rss" "$cpu"

  tar cf - --exclude=./.kovra . | zstd -4 -T0 -q > "$scratch/tree.tar.zst"
  mkdir -p "$scratch/limit-out"
  measure sh -c "zstd -dc '$scratch/tree.tar.zst' | tar -x -C '$scratch/limit-out'"
  local untarSecs=$secs
  measure "$kovra" extract --output "$scratch/out" @0
  line "extract" "$secs" "$untarSecs" "$rss" "$cpu"
  diff -r --no-dereference --exclude=.kovra "$tree" "$scratch/out" > /dev/null ||
    { echo "extract differs from the saved tree"; exit 1; }
  load
  cd "$work"
}

echo "kovra: $kovra"
for name in linux 100k 400k; do
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  case "$name" in
    linux) prepare_linux "$cache"; run_corpus "Linux 6.1 source" "$cache/linux-6.1" ;;
    100k) prepare_text 100000; run_corpus "100,000 text files" "$cache/text-100000" ;;
    400k)
      [ "$skip400k" = 1 ] && continue
      prepare_text 400000; run_corpus "400,000 text files" "$cache/text-400000" ;;
  esac
done
