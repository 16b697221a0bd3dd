# Sourced by the benchmarks that run on the Linux 6.1 source tree of Debian's linux-source-6.1
# package. Defines:
#   bench_cache_dir         the corpus cache: KOVRA_BENCH_CACHE (default /var/cache/kovra-bench,
#                           or ~/.cache/kovra-bench when that is not writable), created if missing
#   prepare_linux_tree DIR  unpacks the tree into DIR/linux-6.1 once (apt-get download, kept)
#   bench_arguments N ARGS  sets `rounds` (--rounds, default N), `baseline` (--baseline BINARY,
#                           default none), `builds` (the other arguments) and `kovra` (the first
#                           of them, default build/cli/kovra beside the caller's `here`)
#   scratch_linux_tree NAME prepares the tree and copies it into a new scratch folder
#                           (KOVRA_BENCH_DIR, default /tmp) removed on exit; sets `work` and `tree`

bench_cache_dir() {
  local cache=${KOVRA_BENCH_CACHE:-/var/cache/kovra-bench}
  if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then cache="$HOME/.cache/kovra-bench"; fi
  mkdir -p "$cache"
  echo "$cache"
}

prepare_linux_tree() {
  local cache=$1
  local tree="$cache/linux-6.1"
  [ -f "$tree/.prepared" ] && return
  rm -rf "$tree" "$cache/deb/unpacked"
  mkdir -p "$cache/deb" "$tree"
  if ! ls "$cache"/deb/linux-source-6.1_*.deb > /dev/null 2>&1; then
    (cd "$cache/deb" && apt-get download -q linux-source-6.1 > /dev/null)
  fi
  dpkg-deb -x "$cache"/deb/linux-source-6.1_*.deb "$cache/deb/unpacked"
  tar -xf "$cache"/deb/unpacked/usr/src/linux-source-6.1.tar.xz -C "$tree" --strip-components=1
  rm -rf "$cache/deb"
  touch "$tree/.prepared"
}

bench_arguments() {
  rounds=$1
  shift
  builds=()
  baseline=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --rounds) rounds=$2; shift ;;
      --baseline) baseline=$(realpath "$2"); shift ;;
      *) builds+=("$(realpath "$1")") ;;
    esac
    shift
  done
  kovra=${builds[0]:-$(realpath "$here/../build/cli/kovra")}
}

scratch_linux_tree() {
  local cache
  cache=$(bench_cache_dir)
  prepare_linux_tree "$cache"
  work=$(mktemp -d "${KOVRA_BENCH_DIR:-/tmp}/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  tree="$work/linux"
  cp -a "$cache/linux-6.1" "$tree"
  rm -f "$tree/.prepared"
}
