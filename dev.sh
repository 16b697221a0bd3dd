#!/usr/bin/env bash
# The project's one entry for setting up, building, testing and demonstrating kovra.
#   ./dev.sh setup   install every package the build and the tests need (Debian 12, as root)
#   ./dev.sh build   configure and build the Release programs into build/
#   ./dev.sh test    build with the sanitizers into build-test/ and run the whole test suite
#   ./dev.sh demo    build, then run kovra's main job on a sample folder and show the result
#   ./dev.sh screenshots  build, then draw each desktop window in both themes under Xvfb into PNGs
#   ./dev.sh fonts   fetch the pinned Geist fonts again into gui/assets/fonts (checked by sha512)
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
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-inter xvfb xauth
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

# configure_and_build <dir> [--target <name>...] [cmake options...]
configure_and_build() {
  local dir=$1; shift
  local targets=()
  while [ "${1:-}" = "--target" ]; do targets+=(--target "$2"); shift 2; done
  # A compiler cache keyed relative to the checkout lets clones and work trees reuse each other's objects.
  local launcher=()
  if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

# The two programs only: the test suite is built by `test`, in its checked configuration.
build() { configure_and_build build --target kovra --target kovra_desktop -DCMAKE_BUILD_TYPE=Release; }

run_tests() {
  # The sanitizers catch memory and undefined-behaviour faults the assertions alone would miss.
  configure_and_build build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOVRA_SANITIZE=ON -DKOVRA_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    ctest --test-dir build-test --output-on-failure -j "$jobs" </dev/null
}

screenshots() {
  configure_and_build build --target kovra --target kovra_desktop_screenshots -DCMAKE_BUILD_TYPE=Release
  local out="$root/build/screenshots"
  mkdir -p "$out"
  # A demo workspace made by the real kovra: a few saves with notes in "main" and one in "dev",
  # with repair data for the two newest of "main", and a dozen recorded runs (three of them failed).
  local demo
  demo=$(mktemp -d "${TMPDIR:-/tmp}/kovra-screens.XXXXXX")
  trap 'rm -rf "$demo"' RETURN
  local kovra="$root/build/cli/kovra"
  mkdir -p "$demo/docs" "$demo/data"
  (
    cd "$demo"
    "$kovra" init >/dev/null
    # Every run from here on is recorded, so the activity window has a page of entries.
    sed -i 's/"enabled": false/"enabled": true/' .kovra/activity/settings.json
    printf 'Hello from kovra.\n' > docs/readme.txt
    for i in $(seq 1 40); do printf 'record %d\n' "$i" > "data/part-$i.txt"; done
    "$kovra" save -m "First import of the project" >/dev/null
    head -c 3000000 /dev/urandom > data/blob.bin
    "$kovra" save -m "Added the sample data" >/dev/null
    printf 'A changed line.\n' >> docs/readme.txt
    "$kovra" save -m "Reworded the readme" >/dev/null
    "$kovra" space create dev >/dev/null
    "$kovra" save --space dev -m "Experiment" >/dev/null
    "$kovra" repair prepare --space main @0 >/dev/null
    "$kovra" repair prepare --space main @1 >/dev/null
    "$kovra" history >/dev/null
    "$kovra" history --space dev >/dev/null
    "$kovra" validate >/dev/null 2>&1 || true
    "$kovra" diff main @2 @0 --prefix data/archive/2026/december/a-rather-long-prefix-for-the-command-column \
      --limit 5 >/dev/null 2>&1 || true
    "$kovra" restore @9 >/dev/null 2>&1 || true
  )
  # A private X server per run (-a picks a free display); the pictures show the real xcb drawing.
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
    "$root/build/tests/gui/kovra_desktop_screenshots" "$out" "$demo"
}

# The Geist fonts are committed under gui/assets/fonts with their licence; this refreshes them from
# the npm registry's pinned release and refuses a download whose sha512 is not the registry's.
geist_version=1.10.0
geist_integrity="sha512-se//HRh8eqvCv5jtWppNgmtAegg9tDHEfLJJcd7uJTDD0PLNwD3HcLQISGXzksmKGEEqSOK2mAxU3foHLI1fjQ=="
geist_weights=(Thin UltraLight Light Regular Medium SemiBold Bold Black UltraBlack)

fonts() {
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/kovra-fonts.XXXXXX")
  trap 'rm -rf "$work"' RETURN
  curl -fsSL -o "$work/geist.tgz" "https://registry.npmjs.org/geist/-/geist-$geist_version.tgz"
  local actual
  actual="sha512-$(openssl dgst -sha512 -binary "$work/geist.tgz" | base64 -w0)"
  if [ "$actual" != "$geist_integrity" ]; then
    echo "The Geist $geist_version download does not match its registry checksum; nothing was changed." >&2
    return 1
  fi
  tar -xzf "$work/geist.tgz" -C "$work"
  local target="$root/gui/assets/fonts"
  mkdir -p "$target/Geist" "$target/Geist_Mono"
  for w in "${geist_weights[@]}"; do
    cp "$work/package/dist/fonts/geist-sans/Geist-$w.ttf" "$target/Geist/"
    cp "$work/package/dist/fonts/geist-mono/GeistMono-$w.ttf" "$target/Geist_Mono/"
  done
  cp "$work/package/LICENSE.txt" "$target/Geist/OFL.txt"
  cp "$work/package/LICENSE.txt" "$target/Geist_Mono/OFL.txt"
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
  echo "== kovra history list"
  "$kovra" history list
  echo "== kovra note (the snapshots with a note) and kovra note @1 show"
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
  screenshots) screenshots ;;
  fonts) fonts ;;
  all) setup; demo ;;
  *) echo "usage: ./dev.sh setup|build|test|demo|screenshots|fonts|all" >&2; exit 2 ;;
esac
