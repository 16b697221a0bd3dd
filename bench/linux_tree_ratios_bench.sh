#!/usr/bin/env bash
# Runs kovra's everyday jobs on the Linux 6.1 source tree side by side with the standard tools
# that do the least work the same job needs, and prints each ratio against its goal:
#   first save          vs  tar -cf - . | zstd -4 -T0                      goal <= 1.6 (<= 2.0 at load 20)
#   extract @0          vs  tar -xf of the same tree's uncompressed tar    goal <= 0.45
#   diff @0 . (hashes every file)  vs  git status in a git copy of the tree goal <= 1.2
#   diff @0 . (the same runs)      vs  the hashing floor (bench/WorkingFolderHashFloor: opens,
#                                      fstats, reads and hashes every file the walk yields on
#                                      one thread per processor; its own timed part)  goal <= 1.3
#   save, nothing changed          vs  find . -printf '%s %T@\n'           goal <= 2.5
#   verify @0 and validate @0 peak RSS                                     goal <= 100 MiB
#     bench/linux_tree_ratios_bench.sh [--rounds N] [--restore-only] [--baseline BASELINE_BINARY]
#       [KOVRA_BINARY]
# With --restore-only only the restore rows run (see restore_rounds), after one untimed save.
# With a baseline binary (a build of an earlier commit; the repository format is the same), the
# first save, the diff and the extract of each round also run with it, on a copy of the tree with
# a repository of its own, in the round's order (kovra, tool, baseline in odd rounds, the other
# way in even ones), and the summary adds each of them against the baseline.
# The floor program is built with KOVRA_BUILD_BENCH beside the binary (build/bench/), or named by
# KOVRA_HASH_FLOOR.
# The tree (bench/linux_tree.sh) is copied to a scratch folder (KOVRA_BENCH_DIR, default /tmp)
# with an ignore file that leaves nothing out but .kovra; a second copy becomes a git repository
# with every file committed, and a tar of the tree is made once. After one untimed run of every
# command (a warm page cache for all), N rounds (default 3) run each pair in turn, kovra first in
# odd rounds and the tool first in even ones, each command after reading once more the files it
# reads (see warm) and a `sync`, so that no one pays for another's write-back or for what the host
# paged out meanwhile. The diff, git status and the floor take a fraction of a second: each of
# their rows in a round is the median of several runs (see medians). Every line shows the
# wall-clock seconds of the command (see span), user and system seconds, the load average when
# the command started and what it still read from disk; the summary adds the seconds of all
# rounds per command. Each round starts a minute after the files of the last one were deleted
# (see settle). With KOVRA_BENCH_STRACE=1 a last first save and a last diff run under
# `strace -c -f` and the script prints their system calls per chunk file written and per working
# file. Needs about 8 GB in the scratch folder; everything is deleted at the end. A manual
# benchmark; no test or CI job runs it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/linux_tree.sh
. "$here/linux_tree.sh"
restore_only=0
arguments=()
for argument in "$@"; do
  if [ "$argument" = --restore-only ]; then restore_only=1; else arguments+=("$argument"); fi
done
bench_arguments 3 ${arguments[@]+"${arguments[@]}"}
for tool in git zstd tar find; do
  command -v "$tool" > /dev/null || { echo "$tool is needed." >&2; exit 1; }
done
floor=$(realpath "${KOVRA_HASH_FLOOR:-"$(dirname "$kovra")/../bench/WorkingFolderHashFloor"}")
[ "$restore_only" = 1 ] || [ -x "$floor" ] ||
  { echo "$floor is needed (build with -DKOVRA_BUILD_BENCH=ON)." >&2; exit 1; }
scratch_linux_tree kovra-ratios-bench
ignore='{\n  "exclude": [".kovra/**"],\n  "excludeFiles": []\n}\n'
printf "$ignore" > "$tree/kovraignore.json"
cas="$tree/.kovra/store/cas"
base_tree="$work/linux-base"
[ -z "$baseline" ] || cp -a "$tree" "$base_tree"

echo "Preparing the git copy and the tar of the tree..."
cp -a "$tree" "$work/git"
# Debian's package ignores everything at the top of the tree ("/*"), which would spare git the
# walk for untracked files that it does in a kernel repository; that rule goes, and every file
# is committed, ignored or not, so git looks at the same files kovra does.
sed -i -e '/^\/\*$/d' -e '/^!\/debian\/$/d' "$work/git/.gitignore"
(cd "$work/git" && git init -q && git add -A -f && git -c user.name=bench -c user.email=bench@localhost \
  commit -q -m tree && git status --porcelain > /dev/null)
[ "$restore_only" = 1 ] || (cd "$tree" && tar -cf "$work/tree.tar" --exclude=./.kovra .)
echo "Linux 6.1 source: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1);" \
  "kovra $kovra; CPUs $(nproc)"

load() { cut -d' ' -f1 /proc/loadavg; }

# Every program the rounds time, with the shared libraries it loads.
mapfile -t programs < <(
  for program in "$kovra" ${baseline:+"$baseline"} "$floor" "$(command -v git)" \
    "$(command -v tar)" "$(command -v zstd)" "$(command -v find)"; do
    [ -x "$program" ] || continue
    echo "$program"
    ldd "$program" 2> /dev/null | awk '$2 == "=>" && $3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }'
  done | sort -u)

# read_by NAME: what the command NAME reads, its tree with the repository in it, the git copy or
# the tar.
read_by() {
  case $1 in
    baseline_*) echo "$base_tree" ;;
    tool_git_*) echo "$work/git" ;;
    tool_tar_x) echo "$work/tree.tar" ;;
    *) echo "$tree" ;;
  esac
}

# warm PATH: reads every file below PATH once, so that the command timed next finds in the page
# cache what the last one left there. On a host that pages out what it deems cold, files read
# once a round went between commands, and the first command after that read them from disk (a
# diff of 0.2 s read 11 MiB), which decided the ratio of whichever side came first.
# The programs of the run and their libraries count too: a kovra binary the host paged out made a
# warmed diff read 7 MiB.
warm() {
  find "$1" -type f -print0 | xargs -0 -r -n 512 -P "$(nproc)" cat > /dev/null
  cat "${programs[@]}" > /dev/null
}

# from_disk BLOCKS: what a command read from disk, from the 512-byte blocks time counts.
from_disk() { python3 -c "print(f'read from disk {$1 / 2048:6.1f} MiB')"; }

# span COMMAND...: runs COMMAND and writes when it started and when it ended to $work/span, so
# that a row's seconds are its command's alone. Timed around the row's shell, GNU time and the
# check of its output as well, every row counted some 6 ms that none of the programs spent, and
# that the floor's own timed part never counts.
span() {
  local started=$EPOCHREALTIME status=0
  "$@" || status=$?
  echo "$started $EPOCHREALTIME" > "$work/span"
  return "$status"
}

# timed NAME: runs the function NAME in a shell of its own after warming what it reads and a
# sync, appends "NAME seconds user system load peak-KiB" to the results and prints the line with
# what the command still read from disk. The seconds are those of the command the row spans; the
# user and system seconds and the peak come from GNU time around the row's shell.
timed() {
  local name=$1 start_load started ended s u sy rss inputs results=${results_to:-$work/results}
  warm "$(read_by "$name")"
  sync
  start_load=$(load)
  rm -f "$work/span"
  /usr/bin/time -f "%U %S %M %I" -o "$work/time" bash -c "$name" > "$work/out" 2> "$work/err" ||
    { echo "$name failed:" >&2; cat "$work/err" >&2; exit 1; }
  read -r started ended < "$work/span"
  s=$(python3 -c "print(f'{$ended - $started:.4f}')")
  read -r u sy rss inputs < "$work/time"
  echo "$name $s $u $sy $start_load $rss" >> "$results"
  printf '    %-22s %8.3f s  (user %7.2f s, system %7.2f s, load %5s, peak RSS %7.1f MiB, %s)\n' \
    "$name" "$s" "$u" "$sy" "$start_load" "$(python3 -c "print($rss / 1024)")" \
    "$(from_disk "$inputs")"
}

# timed_floor: runs the hashing floor after warming the tree and a sync and records the seconds
# of its timed part (the walk that lists the files before it is not counted), in the form of
# timed.
timed_floor() {
  local start_load s u sy inputs results=${results_to:-$work/results}
  warm "$tree"
  sync
  start_load=$(load)
  /usr/bin/time -f "%I" -o "$work/time" "$floor" "$tree" > "$work/out" 2> "$work/err" ||
    { echo "the hashing floor failed:" >&2; cat "$work/err" >&2; exit 1; }
  read -r _ s _ u _ sy _ < <(tail -n 1 "$work/out")
  read -r inputs < "$work/time"
  echo "tool_hash_floor $s $u $sy $start_load 0" >> "$results"
  printf '    %-22s %8.3f s  (user %7.2f s, system %7.2f s, load %5s, %s)\n' \
    tool_hash_floor "$s" "$u" "$sy" "$start_load" "$(from_disk "$inputs")"
}

export kovra tree work baseline base_tree
export -f span
# init keeps the ignore file that stands. The repositories run one worker per processor, as the
# floor, zstd -T0 and git do, instead of the 8 that init writes.
fresh_repository() {
  rm -rf "$tree/.kovra" &&
    (cd "$tree" && "$kovra" init > /dev/null && "$kovra" config set --parallel "$(nproc)" > /dev/null)
}
kovra_first_save() { cd "$tree" && span "$kovra" save; }
tar_zstd() { tar -cf - --exclude=./.kovra . | zstd -4 -T0 -q > /dev/null; }
tool_tar_zstd() { cd "$tree" && span tar_zstd; }
kovra_unchanged_save() { cd "$tree" && span "$kovra" save; }
tool_find() { cd "$tree" && span find . -path ./.kovra -prune -o -printf '%s %T@\n' > /dev/null; }
kovra_diff() {
  cd "$tree" && span "$kovra" diff @0 . --no-list > "$work/diff" &&
    grep -q '  Changed   : 0' "$work/diff"
}
tool_git_status() { cd "$work/git" && span git status --porcelain > /dev/null; }
kovra_extract() { cd "$tree" && span "$kovra" extract --output "$work/out-kovra" @0; }
tool_tar_x() { mkdir "$work/out-tar" && span tar -xf "$work/tree.tar" -C "$work/out-tar"; }
kovra_verify() { cd "$tree" && span "$kovra" verify @0; }
kovra_validate() { cd "$tree" && span "$kovra" validate @0; }
fresh_baseline_repository() {
  rm -rf "$base_tree/.kovra" && (cd "$base_tree" && "$baseline" init > /dev/null &&
    "$baseline" config set --parallel "$(nproc)" > /dev/null)
}
baseline_first_save() { cd "$base_tree" && span "$baseline" save; }
baseline_diff() {
  cd "$base_tree" && span "$baseline" diff @0 . --no-list > "$work/diff" &&
    grep -q '  Changed   : 0' "$work/diff"
}
baseline_extract() { cd "$base_tree" && span "$baseline" extract --output "$work/out-baseline" @0; }
export -f kovra_first_save tar_zstd tool_tar_zstd kovra_unchanged_save tool_find kovra_diff tool_git_status \
  kovra_extract tool_tar_x kovra_verify kovra_validate baseline_first_save baseline_diff baseline_extract
clear_kovra_output() { rm -rf "$work/out-kovra"; }
clear_tar_output() { rm -rf "$work/out-tar"; }
clear_baseline_output() { rm -rf "$work/out-baseline"; }
# Deletes the last round's repository and outputs, then waits until ext4 stops passing over the
# inodes they held: without a journal it skips, for each new inode, every inode freed in the last
# minute, so a first save started right after deleting the last one's 124,000 files and folders
# spends about 7% of its time in that scan. The tools create no files and would not pay for it.
settle() {
  rm -rf "$tree/.kovra" "$base_tree/.kovra"; clear_kovra_output; clear_tar_output; clear_baseline_output
  sync
  sleep 65
}

# pair KOVRA_COMMAND TOOL_COMMAND ROUND [KOVRA_PREPARE [TOOL_PREPARE [BASELINE_PREPARE]]]: both in
# the round's order, each after its untimed preparation. With a baseline binary, the baseline's
# form of the kovra command (baseline_ for kovra_), where there is one, runs as a third.
pair() {
  local k=$1 t=$2 round=$3 kprep=${4:-true} tprep=${5:-true} bprep=${6:-true}
  local b="baseline_${k#kovra_}"
  local order=("$kprep:$k" "$tprep:$t")
  if [ -n "$baseline" ] && declare -F "$b" > /dev/null; then order+=("$bprep:$b"); fi
  if [ $((round % 2)) -eq 0 ]; then order=($(printf '%s\n' "${order[@]}" | tac)); fi
  local step
  for step in "${order[@]}"; do ${step%%:*}; timed "${step#*:}"; done
}

# medians ROUND COMMAND...: for the commands that take a fraction of a second, where one run
# measures the host's moment as much as the command (a diff of 0.15 s took 0.22 s in one round
# and the floor read from disk in another): runs the commands in turn short_runs times, in the
# round's order and then the other way, and records the median run of each as its row of the
# round. A command is a function for timed, or "floor" for timed_floor.
short_runs=5
medians() {
  local round=$1 i step; shift
  rm -f "$work"/runs.*
  for i in $(seq 1 "$short_runs"); do
    local order=("$@")
    if [ $(((round + i) % 2)) -eq 1 ]; then order=($(printf '%s\n' "${order[@]}" | tac)); fi
    for step in "${order[@]}"; do
      if [ "$step" = floor ]; then
        results_to="$work/runs.$step" timed_floor
      else
        results_to="$work/runs.$step" timed "$step"
      fi
    done
  done
  for step in "$@"; do
    sort -k2,2g "$work/runs.$step" | sed -n "$(((short_runs + 1) / 2))p" >> "$work/results"
  done
  echo "    (each row of the round: the median of these $short_runs runs)"
}

round() {  # N
  settle
  echo "  round $1 (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  pair kovra_first_save tool_tar_zstd "$1" fresh_repository true fresh_baseline_repository
  pair kovra_unchanged_save tool_find "$1"
  medians "$1" kovra_diff tool_git_status ${baseline:+baseline_diff} floor
  pair kovra_extract tool_tar_x "$1" clear_kovra_output clear_tar_output clear_baseline_output
}

# The rows of the first summary, N rounds after one untimed run of every command.
main_rounds() {
  echo "Warming the page cache (untimed)..."
  fresh_repository
  for command in kovra_first_save tool_tar_zstd kovra_unchanged_save tool_find kovra_diff \
    tool_git_status kovra_extract tool_tar_x; do
    bash -c "$command" > /dev/null 2>&1 || { echo "$command failed." >&2; exit 1; }
  done
  diff -r --no-dereference --exclude=.kovra "$tree" "$work/out-kovra" > /dev/null ||
    { echo "The extracted tree differs from the saved one." >&2; exit 1; }
  if [ -n "$baseline" ]; then
    fresh_baseline_repository
    for command in baseline_first_save baseline_diff baseline_extract; do
      bash -c "$command" > /dev/null 2>&1 || { echo "$command failed." >&2; exit 1; }
    done
    diff -r --no-dereference --exclude=.kovra "$base_tree" "$work/out-baseline" > /dev/null ||
      { echo "The baseline's extracted tree differs from the saved one." >&2; exit 1; }
  fi

  : > "$work/results"
  for r in $(seq 1 "$rounds"); do round "$r"; done
  echo "  after the rounds: load average $(cut -d' ' -f1-3 /proc/loadavg)"
  timed kovra_verify
  timed kovra_validate

  python3 - "$work/results" <<'PY'
import collections, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    name, s, u, sy, load, rss = line.split()
    runs[name].append((float(s), float(load), int(rss)))
total = {name: sum(s for s, _, _ in rows) for name, rows in runs.items()}
loads = {name: [l for _, l, _ in rows] for name, rows in runs.items()}
print("summary (seconds of all rounds; loads at the start of each run):")
for kovra, tool, goal in (("kovra_first_save", "tool_tar_zstd", "1.6 (2.0 at load 20)"),
                          ("kovra_extract", "tool_tar_x", "0.45"),
                          ("kovra_diff", "tool_git_status", "1.2"),
                          ("kovra_diff", "tool_hash_floor", "1.3"),
                          ("kovra_unchanged_save", "tool_find", "2.5")):
    ratio = total[kovra] / max(total[tool], 1e-3)
    per_round = ", ".join(f"x{k / max(t, 1e-3):.2f}" for (k, _, _), (t, _, _)
                          in zip(runs[kovra], runs[tool]))
    print(f"  {kovra:<21} {total[kovra]:8.2f} s  {tool:<16} {total[tool]:8.2f} s  "
          f"ratio x{ratio:.2f} (goal {goal}; rounds {per_round}; "
          f"loads {' '.join(map(str, loads[kovra]))})")
if "baseline_first_save" in runs:
    print("against the baseline (seconds of all rounds; CPU seconds; per round wall ratios):")
    cpu = collections.defaultdict(float)
    for line in open(sys.argv[1]):
        name, s, u, sy, load, rss = line.split()
        cpu[name] += float(u) + float(sy)
    for job in ("first_save", "extract", "diff"):
        k, b = "kovra_" + job, "baseline_" + job
        per_round = ", ".join(f"x{a / max(c, 1e-3):.2f}" for (a, _, _), (c, _, _) in zip(runs[k], runs[b]))
        print(f"  {k:<21} {total[k]:8.2f} s (CPU {cpu[k]:7.2f} s)  {b:<20} {total[b]:8.2f} s "
              f"(CPU {cpu[b]:7.2f} s)  ratio x{total[k] / max(total[b], 1e-3):.2f} "
              f"(CPU x{cpu[k] / max(cpu[b], 1e-3):.2f}; rounds {per_round})")
for name in ("kovra_verify", "kovra_validate"):
    s, load, rss = runs[name][0]
    print(f"  {name:<21} {s:8.2f} s  peak RSS {rss / 1024:7.1f} MiB (goal 100 MiB; load {load})")
PY
}
if [ "$restore_only" = 1 ]; then
  echo "Saving the tree for the restore rows (untimed)..."
  fresh_repository
  bash -c kovra_first_save > /dev/null 2>&1 || { echo "kovra_first_save failed." >&2; exit 1; }
else
  main_rounds
fi

# restore_rounds: restore rows against the repository the rounds left (@0 is the whole tree), in
# N alternating rounds of their own:
#   restore @0 after 10% of the files were removed  vs  git checkout -- . bringing them back  goal <= 2.0
#   restore @0 over the unchanged tree              vs  diff @0 .                             goal <= 1.5
# Every tenth file (in name order) is removed from both trees before each run of the first pair.
# With KOVRA_BENCH_STRACE=1 a last restore over the unchanged tree and one of the removed files
# run under `strace -c -f`, and the difference is shown per written file.
restore_rounds() {
  (cd "$tree" && find . -path ./.kovra -prune -o -type f -print | LC_ALL=C sort |
    awk 'NR % 10 == 0') > "$work/removed"
  remove_from() { (cd "$1" && xargs -d '\n' rm -f < "$work/removed"); }
  remove_from_tree() { remove_from "$tree"; }
  remove_from_git() { remove_from "$work/git"; }
  kovra_restore_removed() { cd "$tree" && span "$kovra" restore @0 > /dev/null; }
  kovra_restore_unchanged() { cd "$tree" && span "$kovra" restore @0 > /dev/null; }
  tool_git_checkout() { cd "$work/git" && span git checkout -- .; }
  export -f kovra_restore_removed kovra_restore_unchanged tool_git_checkout
  echo "restore rows (files removed: $(wc -l < "$work/removed"))"
  remove_from_tree; remove_from_git
  bash -c kovra_restore_removed > /dev/null 2>&1 || { echo "kovra_restore_removed failed." >&2; exit 1; }
  bash -c tool_git_checkout > /dev/null 2>&1 || { echo "tool_git_checkout failed." >&2; exit 1; }
  bash -c kovra_diff > /dev/null 2>&1 ||
    { echo "The restored tree differs from the saved one." >&2; exit 1; }
  : > "$work/results"
  local r
  for r in $(seq 1 "$rounds"); do
    echo "  round $r (load average $(cut -d' ' -f1-3 /proc/loadavg))"
    pair kovra_restore_removed tool_git_checkout "$r" remove_from_tree remove_from_git
    pair kovra_restore_unchanged kovra_diff "$r"
  done
  bash -c kovra_diff > /dev/null 2>&1 ||
    { echo "The restored tree differs from the saved one." >&2; exit 1; }
  python3 - "$work/results" <<'PY'
import collections, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    name, s, u, sy, load, rss = line.split()
    runs[name].append((float(s), float(u) + float(sy), float(load)))
print("restore summary (seconds of all rounds; CPU seconds; loads at the start of each run):")
for kovra, tool, goal in (("kovra_restore_removed", "tool_git_checkout", "2.0"),
                          ("kovra_restore_unchanged", "kovra_diff", "1.5")):
    k, t = sum(r[0] for r in runs[kovra]), sum(r[0] for r in runs[tool])
    kc, tc = sum(r[1] for r in runs[kovra]), sum(r[1] for r in runs[tool])
    per_round = ", ".join(f"x{a[0] / max(b[0], 1e-3):.2f}" for a, b in zip(runs[kovra], runs[tool]))
    print(f"  {kovra:<23} {k:7.2f} s (CPU {kc:7.2f} s)  {tool:<17} {t:7.2f} s (CPU {tc:7.2f} s)  "
          f"ratio x{k / max(t, 1e-3):.2f} (goal {goal}; rounds {per_round}; "
          f"loads {' '.join(str(r[2]) for r in runs[kovra])})")
PY
  if [ "${KOVRA_BENCH_STRACE:-0}" = 1 ]; then
    command -v strace > /dev/null || { echo "strace is needed for KOVRA_BENCH_STRACE=1." >&2; exit 1; }
    local files restored
    files=$(find "$tree" -path "$tree/.kovra" -prune -o -type f -print | wc -l)
    restored=$(wc -l < "$work/removed")
    (cd "$tree" && strace -f -c -o "$work/strace-unchanged" "$kovra" restore @0 > /dev/null 2>&1)
    remove_from_tree
    (cd "$tree" && strace -f -c -o "$work/strace-restore" "$kovra" restore @0 > /dev/null 2>&1)
    awk -v files="$files" -v restored="$restored" '
      $NF == "total" { printf "system calls: restore @0 %d for %d files, %d of them written (%.1f per file)\n", $4, files, restored, $4 / files }
      $NF == "openat" || $NF == "close" || $NF == "newfstatat" || $NF == "read" || $NF == "renameat" {
        printf "  %-10s %9d (%.2f per file)\n", $NF, $4, $4 / files }' "$work/strace-restore"
    # What the written files add to a restore over the unchanged tree, which looks at every path
    # as this one does. A file found missing is not read, so its look costs three calls fewer
    # than a file hashed (open, fstat, read, close against the open that fails): they are added
    # back. Its chunk reads are the chunk files' openat2 with one fstat and close each, and the
    # reads; SQLite's pread64 finds the chunk lists.
    echo "system calls per written file beyond those of a restore over the unchanged tree:"
    awk -v restored="$restored" '
      $NF == "total" || $1 !~ /^[0-9.]+$/ { next }
      FNR == NR { unchanged[$NF] = $4; next }
      { added[$NF] = $4 - unchanged[$NF] }
      END {
        added["newfstatat"] += restored; added["read"] += restored; added["close"] += restored
        for (call in unchanged) if (!(call in added)) added[call] = -unchanged[call]
        for (call in added) {
          per = added[call] / restored
          if (call != "futex") sum += per
          if (per >= 0.05 || per <= -0.05) printf "  %-10s %6.2f\n", call, per
        }
        chunks = (3 * added["openat2"] + added["read"]) / restored
        printf "  all but futex %.2f; beyond the chunk reads (%.2f) and pread64 %.2f\n", sum,
          chunks, sum - chunks - added["pread64"] / restored
      }' "$work/strace-unchanged" "$work/strace-restore"
  fi
}
restore_rounds

if [ "${KOVRA_BENCH_STRACE:-0}" = 1 ] && [ "$restore_only" = 0 ]; then
  command -v strace > /dev/null || { echo "strace is needed for KOVRA_BENCH_STRACE=1." >&2; exit 1; }
  files=$(find "$tree" -path "$tree/.kovra" -prune -o -type f -print | wc -l)
  fresh_repository
  (cd "$tree" && strace -f -c -o "$work/strace-save" "$kovra" save > /dev/null 2>&1)
  chunks=$(find "$cas" -type f -name '*.zst' | wc -l)
  (cd "$tree" && strace -f -c -o "$work/strace-diff" "$kovra" diff @0 . --no-list > /dev/null 2>&1)
  calls() { awk '$NF == "total" { print $4 }' "$1"; }
  python3 -c "
save, diff, chunks, files = $(calls "$work/strace-save"), $(calls "$work/strace-diff"), $chunks, $files
print(f'system calls: first save {save} for {chunks} chunk files ({save / chunks:.1f} per chunk file);'
      f' diff @0 . {diff} for {files} working files ({diff / files:.1f} per file)')"
  echo "first save by call (strace -c -f):"
  head -n 16 "$work/strace-save"
fi
