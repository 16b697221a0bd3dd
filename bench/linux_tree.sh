# Sourced by the benchmark scripts that time kovra on the Linux 6.1 source tree.
#   bench_cache_dir            prints the corpus cache: KOVRA_BENCH_CACHE (default
#                              /var/cache/kovra-bench, or ~/.cache/kovra-bench when that is not
#                              writable), created when missing
#   prepare_linux CACHE        unpacks the tree of Debian's linux-source-6.1 package (apt-get
#                              download) to CACHE/linux-6.1 once; later calls find it prepared

bench_cache_dir() {
  local cache=${KOVRA_BENCH_CACHE:-/var/cache/kovra-bench}
  if ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then cache="$HOME/.cache/kovra-bench"; fi
  mkdir -p "$cache"
  echo "$cache"
}

prepare_linux() {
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
