#!/usr/bin/env bash
# Builds the Debian packages (the package preset: the release build without tests or benchmarks,
# installing below /usr): the tools, the shared library and its development files. Checks them with
# lintian, installs the library into a temporary prefix and builds the example against it
# (library-tests.sh), installs the packages with apt-get, tries what they installed (the programs, a
# setup bundled from the installed vlsetup, the manual pages, the bash completion, the example
# built against /usr) and removes them again, checking that none of their files is left. Runs
# apt-get as root (through sudo when started by another user).
set -euo pipefail
cd "$(dirname "$0")/.."

package=verbolante-setup-tools
packages=(verbolante-setup-tools libverbolante-archive1 libverbolante-archive-dev)
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
step() { printf '\n== %s\n' "$*"; }
fail() { echo "package-tests: $*" >&2; exit 1; }
# installed [PACKAGE]: true when the package (by default any of ours) is installed.
installed() {
  local p
  for p in "${@:-${packages[@]}}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && return 0
  done
  return 1
}

step "Building the package"
cmake --preset package
cmake --build --preset package -j"$(nproc)"
rm -f build/package/*.deb
cpack --preset deb
debs=()
for p in "${packages[@]}"; do
  found=(build/package/${p}_*.deb)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || fail "cpack made no single ${p}_*.deb"
  debs+=("$(realpath "${found[0]}")")
done
version=$(dpkg-deb -f "${debs[0]}" Version)

for deb in "${debs[@]}"; do
  step "lintian $(basename "$deb")"
  # Errors fail the test; warnings and notes are shown. (lintian says it would rather not run as
  # root; that note is harmless.)
  lintian --display-info --fail-on error "$deb"
done
# A native package's newest changelog entry names the package's version.
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "packaging/debian/changelog's newest entry is $changelog_version, the package is $version: add an entry"

step "The library, installed into a temporary prefix, and its example built against it"
scripts/library-tests.sh build/package

# The test removes the package at the end: it does not take away one that was there before.
if installed; then
  echo
  echo "package-tests: SKIPPED installing, trying and removing the packages: one of ${packages[*]}"
  echo "is installed on this machine (apt-get purge it, then run this again)"
  exit 0
fi

work=$(mktemp -d)
cleanup() {
  rm -rf "$work"
  if installed; then as_root apt-get purge -y -q "${packages[@]}" >/dev/null || true; fi
}
trap cleanup EXIT

step "apt-get install ${debs[*]##*/}"
DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q "${debs[@]}"
for p in "${packages[@]}"; do installed "$p" || fail "$p is not installed after apt-get install"; done
mapfile -t files < <(for p in "${packages[@]}"; do dpkg-query -L "$p"; done | while read -r f; do [ -d "$f" ] || echo "$f"; done)
echo "${#files[@]} files installed"

step "The installed programs"
[ "$(command -v vlarc)" = /usr/bin/vlarc ] || fail "vlarc is not /usr/bin/vlarc on the PATH"
[ "$(vlarc --version)" = "vlarc $version" ] || fail "vlarc --version says '$(vlarc --version)'"
vlsetup --help | grep -q '^Usage: vlsetup' || fail "vlsetup --help shows no usage"
[ "$(vlsetup --version)" = "vlsetup $version" ] || fail "vlsetup --version says '$(vlsetup --version)'"
mkdir -p "$work/in/docs" "$work/out"
printf 'hello\n' > "$work/in/docs/a.txt"
vlarc create "$work/t.vla" -C "$work/in" docs >/dev/null
vlarc test "$work/t.vla" >/dev/null
vlarc extract -C "$work/out" "$work/t.vla" >/dev/null
cmp "$work/in/docs/a.txt" "$work/out/docs/a.txt" || fail "vlarc did not give back what it archived"

# The installed (stripped) vlsetup as the stub of a setup, installing unattended into $work.
vlarc bundle --stub /usr/bin/vlsetup --support demo/package/support.txt \
  --dictionary build/package/demo/dictionary.vla --lexorium build/package/demo/lexorium.vla \
  -o "$work/setup" >/dev/null
HOME=$work/home VERBOLANTE_REGISTRY=$work/registry VERBOLANTE_APPLICATIONS=$work/applications \
  "$work/setup" --unattended --no-open --tool-dir "$work/Verbolante" >/dev/null
[ -f "$work/Verbolante/LX/lexor.exe" ] || fail "the setup bundled from /usr/bin/vlsetup installed no tool"
echo "vlarc and vlsetup work"

step "Manual pages and completion"
for page in vlarc vlsetup; do
  if [ ! -f /usr/share/man/man1/$page.1.gz ] && grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
    fail "dpkg on this machine leaves out manual pages (path-exclude in /etc/dpkg/dpkg.cfg.d)"
  fi
done
man -P cat vlarc 2>/dev/null | grep -q 'vlarc extract \[-C DIR\]' || fail "man vlarc shows no SYNOPSIS of vlarc extract"
man -P cat vlsetup 2>/dev/null | grep -q 'EXIT STATUS' || fail "man vlsetup shows no EXIT STATUS"
# bash-completion finds the completion by the command's name, and it completes.
# (The loader returns 124, "completion loaded, try again".)
bash -c 'source /usr/share/bash-completion/bash_completion; _completion_loader vlarc
  [[ $(complete -p vlarc) == *"-F _vlarc "* ]] || exit 1
  COMP_LINE="vlarc cr" COMP_POINT=8 COMP_WORDS=(vlarc cr) COMP_CWORD=1
  _vlarc vlarc cr vlarc && [ "${COMPREPLY[*]}" = create ]' ||
  fail "bash completion of 'vlarc cr' did not give create"
echo "man vlarc, man vlsetup and the completion work"

step "The library from the packages: the example built against /usr"
# The dynamic linker finds the installed library by its SONAME; the compiler finds the headers and
# the library by pkg-config and by CMake without being told where.
g++ -std=c++20 -o "$work/example" examples/list-extract.cpp $(pkg-config --cflags --libs verbolante-archive)
"$work/example" "$work/t.vla" "$work/example-out" | grep 'docs\\a.txt$' >/dev/null ||
  fail "the example built against the installed library did not list docs\\a.txt"
cmp "$work/in/docs/a.txt" "$work/example-out/docs/a.txt" || fail "the example did not extract docs/a.txt"
cmake -S examples -B "$work/example-cmake" >/dev/null && cmake --build "$work/example-cmake" >/dev/null ||
  fail "the example does not build through find_package(Verbolante) against /usr"
echo "the example builds against the installed library through pkg-config and CMake, and runs"

step "apt-get purge ${packages[*]}"
DEBIAN_FRONTEND=noninteractive as_root apt-get purge -y -q "${packages[@]}"
installed && fail "a package is still installed"
left=()
for f in "${files[@]}"; do [ -e "$f" ] && left+=("$f"); done
[ ${#left[@]} -eq 0 ] || fail "files left after the purge: ${left[*]}"
echo "removed, no file left"

echo
echo "package-tests: ${packages[*]} $version built, lintian-clean, installed, working and removed"
