#!/usr/bin/env bash
# The project's one entry for setting up, building, testing and demonstrating kovra.
#   ./dev.sh setup   install every package the build and the tests need (Debian 12, as root)
#   ./dev.sh build   configure and build the Release programs into build/
#   ./dev.sh test    build with the sanitizers into build-test/ and run the whole test suite
#   ./dev.sh demo    build, then run kovra's main job on a sample folder and show the result
#   ./dev.sh all     setup, build and demo
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=${KOVRA_JOBS:-$(nproc)}

packages=(
  build-essential g++ cmake ninja-build pkg-config
  libsqlite3-dev libzstd-dev librust-blake3-dev nlohmann-json3-dev libfmt-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  b3sum patch zstd sqlite3 python3 util-linux procps time ccache
)

setup() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

configure_and_build() {
  local dir=$1; shift
  # A compiler cache keyed relative to the checkout lets clones and work trees reuse each other's objects.
  local launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build() { configure_and_build build -DCMAKE_BUILD_TYPE=Release; }

run_tests() {
  # The sanitizers catch memory and undefined-behaviour faults the assertions alone would miss.
  configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_SANITIZE=ON -DKOVRA_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    ctest --test-dir build-test --output-on-failure -j "$jobs" </dev/null
}

demo() {
  build
  local kovra="$root/build/cli/kovra"
  "$kovra" version
  # A sample working folder: a few texts, a folder of generated files, and one larger file.
  local sample
  sample=$(mktemp -d "${TMPDIR:-/tmp}/kovra-demo.XXXXXX")
  mkdir -p "$sample/docs" "$sample/data"
  printf 'Hello from kovra.\n' > "$sample/docs/readme.txt"
  for i in $(seq 1 50); do printf 'record %d\n' "$i" > "$sample/data/part-$i.txt"; done
  head -c 8000000 /dev/urandom > "$sample/data/blob.bin"
  cd "$sample"
  echo "== kovra init (in $sample)"
  "$kovra" init
  echo "== kovra save -m \"first\""
  "$kovra" save -m "first"
  printf 'A changed line.\n' >> "$sample/docs/readme.txt"
  echo "== kovra save -m \"second\" (after changing docs/readme.txt)"
  "$kovra" save -m "second"
  echo "== snapshots in the manifest"
  sqlite3 -header -column .kovra/store/manifests/manifest.db \
    "select seq, snapshot_id, file_count, total_bytes, substr(root_tree_hash, 1, 16) as root_tree from snapshots"
  echo "== notes"
  "$kovra" note
  "$kovra" note @1 show
  cd "$root"
  rm -rf "$sample"
}

case "${1:-}" in
  setup) setup ;;
  build) build ;;
  test) setup; run_tests ;;
  demo) demo ;;
  all) setup; demo ;;
  *) echo "usage: ./dev.sh setup|build|test|demo|all" >&2; exit 2 ;;
esac
