#!/bin/sh
# Stands in for kovra beside the desktop test program. The folder named by KOVRA_FAKE_DIR scripts
# it: "stdout", "stderr" and "exit" give what each run prints and its exit code ("exit<N>" that of
# run N alone); with "wait-stdin" present a run reads its standard input to the end first (a
# cancel closes it); with "hook" present, each run then runs that shell script in its working
# folder with the run number as its argument. Each run logs its arguments (NUL-terminated), its
# working folder and that input in run<N>/. With "passthrough" present, the run is handed to the
# program named in that file instead.
dir=${KOVRA_FAKE_DIR:?KOVRA_FAKE_DIR is not set}
if [ -f "$dir/passthrough" ]; then
  exec "$(cat "$dir/passthrough")" "$@"
fi
n=1
[ -f "$dir/runs" ] && n=$(( $(cat "$dir/runs") + 1 ))
run="$dir/run$n"
mkdir -p "$run"
: > "$run/argv"
for arg in "$@"; do printf '%s\0' "$arg" >> "$run/argv"; done
pwd > "$run/cwd"
# Counted once its log is written: a test that sees the count reads a whole log.
echo "$n" > "$dir/runs"
[ -f "$dir/stdout" ] && cat "$dir/stdout"
[ -f "$dir/stderr" ] && cat "$dir/stderr" >&2
[ -f "$dir/wait-stdin" ] && cat > "$run/stdin"
[ -f "$dir/hook" ] && sh "$dir/hook" "$n"
code=0
[ -f "$dir/exit" ] && code=$(cat "$dir/exit")
[ -f "$dir/exit$n" ] && code=$(cat "$dir/exit$n")
exit "$code"
