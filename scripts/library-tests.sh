#!/usr/bin/env bash
# library-tests.sh [BUILD]: installs the archive library of the build folder BUILD (default
# build/package) into a temporary prefix, checks that every public header compiles on its own, and
# builds the example (examples/) against the installation: through CMake (find_package(Verbolante),
# the shared and the static library) and through pkg-config. Each example lists and extracts a
# small archive made by the build's vlarc.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/package}
fail() { echo "library-tests: $*" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

library=$(mktemp -d)
trap 'rm -rf "$library"' EXIT
prefix=$library/prefix
cmake --install "$build" --prefix "$prefix" --component library >/dev/null
cmake --install "$build" --prefix "$prefix" --component development >/dev/null
# The public headers stand alone: each compiles by itself with nothing but the installed include
# folder (so nothing of the platform's services or of the build tree is named in them).
for header in $(cd "$prefix/include/verbolante" && find . -name '*.h' | sort); do
  echo "#include \"$header\"" | g++ -std=c++20 -fsyntax-only -x c++ -I"$prefix/include/verbolante" - ||
    fail "the installed header $header does not compile on its own"
done
# A small archive to list and extract.
mkdir -p "$library/in/docs"
printf 'hello\n' > "$library/in/docs/a.txt"
seq 1 2000 > "$library/in/numbers.txt"
"$build"/src/tools/vlarc/vlarc create "$library/t.vla" -C "$library/in" -m lh5 docs numbers.txt >/dev/null
# run_example PROGRAM: lists and extracts the archive, and the files come back.
run_example() {
  local out=$library/out-$(basename "$(dirname "$1")")
  "$1" "$library/t.vla" "$out" | grep 'lh5 *numbers.txt$' >/dev/null || fail "$1 did not list numbers.txt as lh5"
  diff -r "$library/in" "$out" || fail "$1 did not extract what was archived"
}
# Through CMake: find_package(Verbolante), the shared library and the static one.
for kind in shared static; do
  static=OFF; [ "$kind" = static ] && static=ON
  cmake -S examples -B "$library/cmake-$kind" -DCMAKE_PREFIX_PATH="$prefix" -DEXAMPLE_STATIC=$static >/dev/null
  cmake --build "$library/cmake-$kind" >/dev/null
  run_example "$library/cmake-$kind/list-extract"
done
readelf -d "$library/cmake-shared/list-extract" | grep -q 'NEEDED.*libverbolante-archive\.so\.1' ||
  fail "the example built through CMake does not use libverbolante-archive.so.1"
# Through pkg-config.
mkdir -p "$library/pkg-config"
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name verbolante-archive.pc)")
[ "$(pkg-config --modversion verbolante-archive)" = "$version" ] || fail "pkg-config gives another version"
# shellcheck disable=SC2046 # pkg-config's flags are words
g++ -std=c++20 -o "$library/pkg-config/list-extract" examples/list-extract.cpp \
  $(pkg-config --cflags --libs verbolante-archive)
LD_LIBRARY_PATH=$(pkg-config --variable=libdir verbolante-archive) run_example "$library/pkg-config/list-extract"
echo "installed headers, CMake package and pkg-config file work"

