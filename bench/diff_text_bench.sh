#!/usr/bin/env bash
# Times `kovra diff-text @0 . <file>` beside GNU `diff -u` of the same two versions, on two
# generated text files shaped like source code: 200,000 lines with 1,839 changed places and
# 1,000,000 lines with 9,400 (a line replaced, one inserted or one deleted in turn, spread evenly).
#   bench/diff_text_bench.sh [--rounds N] [KOVRA_BINARY]
# Rows: each file with the whole output (--max-hunks 0 --max-output-lines 0) and the 200,000-line
# file with the default limits (the 1,000,000-line one with anchors enough for its distinct lines
# and no time budget), against `diff -u` writing its whole output. The old version is
# saved, so kovra reads it back from the store, as a user comparing a snapshot with the working
# file does. After one untimed run of each, N rounds (default 5) alternate kovra and diff (kovra
# first in odd rounds); every line shows wall-clock, user and system seconds and the load average
# at its start, and the summary the ratio of the sums per row (goal: at most 1.3). The output of
# kovra's full runs is checked against a copy kept from the first run when KOVRA_DIFF_TEXT_EXPECT
# names a folder: its files are written there when missing and compared when present, so a run of
# another build shows whether the bytes changed. When KOVRA_DIFF_TEXT_BASELINE names another kovra
# binary (an earlier build), its three runs join every round beside this build's, on a copy of
# the same workspace, so one run pairs the two builds under the same load. Times are taken to the
# millisecond. A manual benchmark; no test or CI job runs it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=linux_tree.sh
source "$here/linux_tree.sh"
bench_arguments 5 "$@"
work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/kovra-diff-text-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export kovra work

mkdir -p "$work/ws"
python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
words = ["int", "return", "static", "struct", "const", "if", "else", "for", "while", "size_t",
         "buffer", "length", "count", "index", "value", "result", "error", "node", "next", "data"]
def make(name, lines, places, seed):
    rng = random.Random(seed)
    def line(i):
        r = rng.random()
        if r < 0.08: return ""
        if r < 0.14: return "\t}"
        indent = "\t" * rng.randint(1, 3)
        return indent + " ".join(rng.choice(words) for _ in range(rng.randint(2, 9))) + f"; /* {i} */"
    old = [line(i) for i in range(lines)]
    new = list(old)
    step = lines // places
    # From the end backwards, so the positions of the places not yet changed stay put.
    for k in reversed(range(places)):
        at = k * step + step // 2
        kind = k % 3
        if kind == 0: new[at] = new[at] + " changed"
        elif kind == 1: new.insert(at, f"\tinserted({k});")
        else: del new[at]
    with open(f"{work}/{name}.old", "w") as f: f.write("\n".join(old) + "\n")
    with open(f"{work}/{name}.new", "w") as f: f.write("\n".join(new) + "\n")
make("lines200k", 200_000, 1_839, 20261219)
make("lines1m", 1_000_000, 9_400, 20261220)
PY
cd "$work/ws"
"$kovra" init > /dev/null
for name in lines200k lines1m; do cp "$work/$name.old" "$name.txt"; done
"$kovra" save > /dev/null 2>&1
for name in lines200k lines1m; do cp "$work/$name.new" "$name.txt"; done
echo "inputs: 200,000 lines ($(du -h "$work/lines200k.old" | cut -f1)), 1,000,000 lines" \
  "($(du -h "$work/lines1m.old" | cut -f1)); kovra $kovra; CPUs $(nproc)"

baseline=${KOVRA_DIFF_TEXT_BASELINE:+$(realpath "$KOVRA_DIFF_TEXT_BASELINE")}
export baseline
# The baseline works in a copy of the workspace, so neither build ever reads the other's files.
[ -z "$baseline" ] || cp -a "$work/ws" "$work/ws-baseline"
kovra_200k_full() { cd "$work/ws" && "$kovra" diff-text @0 . lines200k.txt --max-hunks 0 --max-output-lines 0; }
kovra_200k_default() { cd "$work/ws" && "$kovra" diff-text @0 . lines200k.txt; }
kovra_1m_full() { cd "$work/ws" && "$kovra" diff-text @0 . lines1m.txt --max-hunks 0 --max-output-lines 0 --max-anchors 2000000 --timeout-ms 0; }
baseline_200k_full() { cd "$work/ws-baseline" && "$baseline" diff-text @0 . lines200k.txt --max-hunks 0 --max-output-lines 0; }
baseline_200k_default() { cd "$work/ws-baseline" && "$baseline" diff-text @0 . lines200k.txt; }
baseline_1m_full() { cd "$work/ws-baseline" && "$baseline" diff-text @0 . lines1m.txt --max-hunks 0 --max-output-lines 0 --max-anchors 2000000 --timeout-ms 0; }
# diff exits 1 when the files differ.
diff_200k() { diff -u "$work/lines200k.old" "$work/lines200k.new" || [ $? -eq 1 ]; }
diff_1m() { diff -u "$work/lines1m.old" "$work/lines1m.new" || [ $? -eq 1 ]; }
export -f kovra_200k_full kovra_200k_default kovra_1m_full diff_200k diff_1m
export -f baseline_200k_full baseline_200k_default baseline_1m_full

timed() {  # ROW NAME
  local row=$1 name=$2 start_load s u sy
  start_load=$(cut -d' ' -f1 /proc/loadavg)
  local TIMEFORMAT='%3R %3U %3S'
  { time bash -c "$name" > "$work/out.$name" 2> "$work/err"; } 2> "$work/time" ||
    { echo "$name failed:" >&2; cat "$work/err" >&2; exit 1; }
  read -r s u sy < "$work/time"
  echo "$row $name $s $u $sy $start_load" >> "$work/results"
  printf '    %-20s %7.3f s  (user %6.3f s, system %6.3f s, load %5s)\n' "$name" "$s" "$u" "$sy" "$start_load"
}

kovra_runs="kovra_200k_full kovra_200k_default kovra_1m_full"
[ -z "$baseline" ] || kovra_runs+=" baseline_200k_full baseline_200k_default baseline_1m_full"
for name in $kovra_runs diff_200k diff_1m; do
  bash -c "$name" > "$work/first.$name" 2> /dev/null
done
if [ -n "$baseline" ]; then
  for row in 200k_full 200k_default 1m_full; do
    cmp -s "$work/first.kovra_$row" "$work/first.baseline_$row" ||
      { echo "The output of kovra_$row differs from the baseline's." >&2; exit 1; }
  done
  echo "  outputs identical to the baseline's: $baseline"
fi
grep -c '^@@' "$work/first.kovra_200k_full" | sed 's/^/  hunks of the 200,000-line file: /'
grep -c '^@@' "$work/first.kovra_1m_full" | sed 's/^/  hunks of the 1,000,000-line file: /'
if [ -n "${KOVRA_DIFF_TEXT_EXPECT:-}" ]; then
  mkdir -p "$KOVRA_DIFF_TEXT_EXPECT"
  for name in kovra_200k_full kovra_200k_default kovra_1m_full; do
    if [ -f "$KOVRA_DIFF_TEXT_EXPECT/$name" ]; then
      cmp -s "$KOVRA_DIFF_TEXT_EXPECT/$name" "$work/first.$name" ||
        { echo "The output of $name differs from $KOVRA_DIFF_TEXT_EXPECT/$name." >&2; exit 1; }
      echo "  $name: output identical to $KOVRA_DIFF_TEXT_EXPECT/$name"
    else
      cp "$work/first.$name" "$KOVRA_DIFF_TEXT_EXPECT/$name"
    fi
  done
fi

: > "$work/results"
for r in $(seq 1 "$rounds"); do
  echo "  round $r (load average $(cut -d' ' -f1-3 /proc/loadavg))"
  for pair in "1 kovra_200k_full diff_200k baseline_200k_full" \
              "2 kovra_200k_default diff_200k baseline_200k_default" \
              "3 kovra_1m_full diff_1m baseline_1m_full"; do
    set -- $pair
    if [ -z "$baseline" ]; then
      if [ $((r % 2)) -eq 1 ]; then timed "$1" "$2"; timed "$1" "$3"; else timed "$1" "$3"; timed "$1" "$2"; fi
    elif [ $((r % 2)) -eq 1 ]; then
      timed "$1" "$2"; timed "$1" "$3"; timed "$1" "$4"
    else
      timed "$1" "$4"; timed "$1" "$3"; timed "$1" "$2"
    fi
  done
done

python3 - "$work/results" <<'PY'
import collections, sys
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    row, name, s, u, sy, load = line.split()
    runs[(row, name)].append((float(s), float(u) + float(sy), float(load)))
print("summary (sums of all rounds; goal: at most 1.3):")
rows = [("1", "kovra_200k_full", "diff_200k"), ("2", "kovra_200k_default", "diff_200k"),
        ("3", "kovra_1m_full", "diff_1m")]
rows += [(row, kovra.replace("kovra", "baseline"), tool) for row, kovra, tool in rows
         if (row, kovra.replace("kovra", "baseline")) in runs]
for row, kovra, tool in rows:
    k = sum(s for s, _, _ in runs[(row, kovra)]); t = sum(s for s, _, _ in runs[(row, tool)])
    kc = sum(c for _, c, _ in runs[(row, kovra)]); tc = sum(c for _, c, _ in runs[(row, tool)])
    loads = " ".join(str(l) for _, _, l in runs[(row, kovra)])
    print(f"  {kovra:<19} {k:7.3f} s vs {tool} {t:7.3f} s: wall x{k / max(t, 1e-3):.2f}, "
          f"CPU x{kc / max(tc, 1e-3):.2f} (loads {loads})")
PY
