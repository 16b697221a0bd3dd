#!/usr/bin/env bash
# The working-folder walk on the Linux 6.1 source tree, beside the tools that only look at it:
#   `kovra diff @0 .` (every file read and hashed) against `git status` on a git repository of
#   the same tree, and an unchanged `kovra save` against `find . -printf '%s %T@\n'`, both
#   leaving .kovra out.
#   bench/working_folder_walk_bench.sh [--rounds N] [KOVRA_BINARY]
# The tree (bench/linux_tree.sh) is copied twice to a scratch folder (KOVRA_BENCH_DIR, default
# /tmp): one copy is a kovra working folder saved once, the other a git repository with every
# file committed. With strace installed, one `strace -c -f` run of the diff first prints its
# system calls per working file. After one untimed run of each command (a warm page cache),
# N rounds (default 3) alternate the four commands; every round prints the times and both ratios,
# the last lines the ratios of the sums (goals: diff at most 1.2x git status, unchanged save at
# most 2.5x find). The load average is printed before and after. The scratch folder is deleted at
# the end. A manual benchmark; no test or CI job runs it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/linux_tree.sh
. "$here/linux_tree.sh"
bench_arguments 3 "$@"
command -v git > /dev/null || { echo "git is needed." >&2; exit 1; }
scratch_linux_tree kovra-walk-bench
gitcopy="$work/git"
cp -a "$tree" "$gitcopy"
printf '{\n  "exclude": [".kovra/**"],\n  "excludeFiles": []\n}\n' > "$tree/kovraignore.json"
(cd "$gitcopy" && git init -q && git add -f -A &&
  git -c user.name=bench -c user.email=bench@localhost commit -qm tree)
cd "$tree"
"$kovra" init > /dev/null
"$kovra" save > /dev/null 2>&1
files=$(find . -path ./.kovra -prune -o -type f -print | wc -l)
echo "Linux 6.1 source: $files files, $(du -sh --exclude=.kovra . | cut -f1);" \
  "kovra $kovra; CPUs $(nproc)"

run_diff() { "$kovra" diff @0 . --no-list > "$work/out" 2> /dev/null; }
run_git() { git -C "$gitcopy" status --porcelain > /dev/null; }
run_save() { "$kovra" save > /dev/null 2>&1; }
run_find() { find . -path ./.kovra -prune -o -printf '%s %T@\n' > /dev/null; }
seconds() { local start=$EPOCHREALTIME; "$@"; python3 -c "print(f'{$EPOCHREALTIME - $start:.3f}')"; }

run_diff
if ! grep -q '  Changed   : 0' "$work/out"; then
  echo "An unchanged tree differs from its own snapshot:" >&2
  cat "$work/out" >&2
  exit 1
fi
if command -v strace > /dev/null; then
  strace -c -f -o "$work/strace" "$kovra" diff @0 . --no-list > /dev/null 2>&1
  calls=$(awk '$NF == "total" { print $4 }' "$work/strace")
  python3 -c "print(f'  strace -c -f kovra diff @0 .: $calls system calls, {$calls / $files:.2f} per working file')"
fi
run_git
run_save
run_find
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
totals=(0 0 0 0)
for round in $(seq 1 "$rounds"); do
  d=$(seconds run_diff)
  g=$(seconds run_git)
  s=$(seconds run_save)
  f=$(seconds run_find)
  totals=($(python3 -c "print(${totals[0]} + $d, ${totals[1]} + $g, ${totals[2]} + $s, ${totals[3]} + $f)"))
  python3 -c "print(f'  round $round: diff @0 . {$d:6.2f} s  git status {$g:6.2f} s  x{$d / $g:5.2f}   save {$s:6.2f} s  find {$f:6.2f} s  x{$s / $f:5.2f}')"
done
echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 -c "print(f'  all rounds: diff @0 . x{${totals[0]} / ${totals[1]}:.2f} git status (goal 1.20), unchanged save x{${totals[2]} / ${totals[3]}:.2f} find (goal 2.50)')"
