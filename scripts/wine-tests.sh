#!/usr/bin/env bash
# Builds the Windows programs and runs their tests under Wine, on a virtual display, in a throw-away
# Wine prefix:
#   1. the unit tests (ctest; each test program must show in its report that it ran to its end);
#   2. the end-to-end test of the setup wizard (tests/e2e/win32/setup-e2e.sh).
#
# Which build is tested depends on what this machine runs. Machines of our kind differ: some kernels
# cannot execute 32-bit programs at all. So first a tiny 32-bit and a tiny 64-bit Windows program are
# started under Wine, each in a prefix of its own that is thrown away:
#   - 32-bit programs run: the mingw32 preset (the 32-bit build we ship) is tested, with Debian's
#     "wine" in a 32-bit prefix;
#   - only 64-bit programs run: the mingw64 preset (the same sources for x86_64) is built and tested
#     with Wine's 64-bit loader started directly, in a 64-bit prefix;
#   - neither runs: the tests are skipped, loudly.
# The mingw32 preset is built in every case, so that what we ship keeps building. Where Wine or
# MinGW cannot be installed the whole run is skipped, loudly.
# Nothing is written to the real home folder; the prefixes, the display and the Wine servers are gone
# afterwards.
#
# Environment: VL_WINE_NO_32BIT=1 takes the 32-bit probe as failed (to try the 64-bit path on a
# machine that runs 32-bit programs); VL_WINE_BUILD_DIR (default build/mingw32) and
# VL_WINE64_BUILD_DIR (default build/mingw64) are the build folders; VL_WINE_KEEP=1 keeps the
# temporary folder (prefix, logs) for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$root" "$1" ;; esac; }
build32=$(absolute "${VL_WINE_BUILD_DIR:-build/mingw32}")
build64=$(absolute "${VL_WINE64_BUILD_DIR:-build/mingw64}")

say() { printf 'wine-tests: %s\n' "$*"; }
banner() {
  printf '\n%s\n' "########################################################################"
  printf '##  %s\n' "$@"
  printf '%s\n\n' "########################################################################"
}
skip_loudly() {
  banner "WINDOWS TESTS SKIPPED: $*"
  exit 0
}

# ---------------------------------------------------------------------------------------------------
# Tools: Wine (both loaders), MinGW for both machines, a virtual display and the window tools
# ---------------------------------------------------------------------------------------------------
wine64_loader() {
  local candidate
  for candidate in /usr/lib/wine/wine64 /usr/lib64/wine/wine64 "$(command -v wine64 || true)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { printf '%s' "$candidate"; return 0; }
  done
  return 1
}
have_tools() {
  command -v wine >/dev/null && command -v wineserver >/dev/null && command -v wineboot >/dev/null &&
    wine64_loader >/dev/null &&
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" &&
    command -v i686-w64-mingw32-g++-posix >/dev/null && command -v x86_64-w64-mingw32-g++-posix >/dev/null &&
    command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null
}
if ! have_tools; then
  say "installing Wine, MinGW, Xvfb, xdotool and ImageMagick"
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else return 1; fi; }
  {
    dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
    as_root apt-get update -q
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q \
      wine wine32:i386 wine64 g++-mingw-w64-i686 g++-mingw-w64-x86-64 xvfb xdotool x11-utils imagemagick
  } || true
  have_tools || skip_loudly "Wine, MinGW or Xvfb could not be installed on this machine"
fi
wine64=$(wine64_loader)

# ---------------------------------------------------------------------------------------------------
# A temporary home; the Wine settings every run here uses
# ---------------------------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/vl-wine.XXXXXX")
xvfb_pid=
probe_pids=()
stop_wineserver() {  # stop_wineserver PREFIX
  [ -d "$1" ] || return 0
  WINEPREFIX=$1 wineserver -k >/dev/null 2>&1
  WINEPREFIX=$1 wineserver -w >/dev/null 2>&1
  return 0
}
cleanup() {
  local status=$? pid
  set +e
  for pid in "${probe_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  stop_wineserver "$work/probe32/pfx"
  stop_wineserver "$work/probe64/pfx"
  [ -n "${WINEPREFIX:-}" ] && stop_wineserver "$WINEPREFIX"
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  if [ "${VL_WINE_KEEP:-0}" = 1 ]; then
    say "kept $work"
  else
    rm -rf "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/home" "$work/tmp" && chmod 700 "$work/tmp"
# Wine links the profile's Desktop and Documents to folders of $HOME: give it a home of its own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/tmp
export WINEDEBUG=-all TZ=UTC
# No Mono or Gecko installer dialogs; no menu entries or file associations written to the desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY WINEPREFIX WINEARCH WINELOADER WINESERVER

# ---------------------------------------------------------------------------------------------------
# What this machine runs: a program that returns 7, for each machine, in a throw-away prefix.
# Both probes run while the 32-bit build is compiled.
# ---------------------------------------------------------------------------------------------------
probe() {  # probe 32|64: exit status 0 when the program ran and returned 7
  local bits=$1 dir=$work/probe$1 status=0 cc=i686-w64-mingw32-gcc
  local -a run=(env WINEARCH=win32 wine)
  if [ "$bits" = 64 ]; then
    cc=x86_64-w64-mingw32-gcc
    run=(env WINEARCH=win64 WINELOADER="$wine64" "$wine64")
  fi
  mkdir -p "$dir"
  printf 'int main(void) { return 7; }\n' >"$dir/probe.c"
  "$cc" -s -o "$dir/probe.exe" "$dir/probe.c" >"$dir/log" 2>&1 || return 1
  # No display: the probe is a console program, and the prefix is made without windows.
  env -u DISPLAY WINEPREFIX="$dir/pfx" timeout 180 "${run[@]}" "$dir/probe.exe" >>"$dir/log" 2>&1 || status=$?
  stop_wineserver "$dir/pfx"
  echo "exit status $status" >>"$dir/log"
  [ "$status" -eq 7 ]
}
probe 32 &
probe_pids+=($!)
probe 64 &
probe_pids+=($!)

configure_and_build() {  # configure_and_build PRESET DIR
  local started=$SECONDS
  say "building the $1 preset in $2"
  cmake --preset "$1" -B "$2" >"$work/configure-$1.log" 2>&1 || { cat "$work/configure-$1.log"; return 1; }
  cmake --build "$2" -j"$(nproc)"
  say "the $1 build took $((SECONDS - started)) s"
}
configure_and_build mingw32 "$build32"

runs32=no runs64=no
wait "${probe_pids[0]}" && runs32=yes
wait "${probe_pids[1]}" && runs64=yes
probe_pids=()
rm -rf "$work/probe32/pfx" "$work/probe64/pfx"
say "probes: 32-bit Windows programs run here: $runs32; 64-bit: $runs64"
[ "$runs32" = yes ] || sed 's/^/  probe32: /' "$work/probe32/log" | tail -n 5
if [ "$runs32" = yes ] && [ "${VL_WINE_NO_32BIT:-0}" = 1 ]; then
  say "VL_WINE_NO_32BIT=1: taking the 32-bit probe as failed"
  runs32=no
fi

if [ "$runs32" = yes ]; then
  preset=mingw32 build_dir=$build32
  banner "WINDOWS TESTS: the 32-bit build (mingw32) under 32-bit Wine"
  export WINEARCH=win32
elif [ "$runs64" = yes ]; then
  preset=mingw64 build_dir=$build64
  banner "WINDOWS TESTS: the 64-bit build (mingw64) under 64-bit Wine" \
    "(no 32-bit Windows program runs here; the 32-bit build was built, not tested)"
  configure_and_build mingw64 "$build64"
  # Debian's "wine" takes the 32-bit loader whenever that is installed, also for 64-bit programs:
  # here "wine" (and "wine-stable", which wineboot and winepath start) is the 64-bit loader.
  mkdir -p "$work/bin"
  for name in wine wine-stable; do
    printf '#!/bin/sh\nexec "$WINELOADER" "$@"\n' >"$work/bin/$name"
    chmod +x "$work/bin/$name"
  done
  export PATH=$work/bin:$PATH WINEARCH=win64 WINELOADER=$wine64
else
  sed 's/^/  probe64: /' "$work/probe64/log" | tail -n 5
  skip_loudly "neither 32-bit nor 64-bit Windows programs run under Wine on this machine" \
    "(the 32-bit build was built, not tested)"
fi
export WINEPREFIX=$work/pfx

# ---------------------------------------------------------------------------------------------------
# A display and the test prefix
# ---------------------------------------------------------------------------------------------------
# A display number of our own, well away from the ones people and other tests use.
for n in $(seq 140 199); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    { [ -e "/tmp/.X11-unix/X$n" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; } && break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
    export DISPLAY=:$n
    break
  fi
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || { cat "$work/xvfb.log"; say "Xvfb did not start"; exit 1; }

start=$SECONDS
say "creating the Wine prefix ($WINEARCH, display $DISPLAY)"
wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
# Unmanaged windows: without a window manager a managed window costs a 2-second wait as it closes.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# Debian's Wine does not find its own fonts (package fonts-wine) by itself: the prefix gets copies, so
# that dialogs use MS Sans Serif, Tahoma and Marlett as on Windows rather than substitutes.
for fonts in /usr/share/wine/fonts /usr/lib/wine/fonts; do
  [ -d "$fonts" ] && cp -n "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null && break
done
wineserver -w
say "prefix ready in $((SECONDS - start)) s"

# ---------------------------------------------------------------------------------------------------
# The tests
# ---------------------------------------------------------------------------------------------------
start=$SECONDS
say "unit tests of $preset under Wine"
unit_status=0
ctest --test-dir "$build_dir" -j2 --output-on-failure --timeout 300 2>&1 | tee "$work/ctest.log" ||
  unit_status=$?
say "unit tests took $((SECONDS - start)) s"

start=$SECONDS
say "end-to-end test of $preset's vlsetup.exe"
e2e_status=0
VL_E2E_WORK=$work/e2e tests/e2e/win32/setup-e2e.sh "$build_dir" 2>&1 | tee "$work/e2e.log" || e2e_status=$?
say "end-to-end test took $((SECONDS - start)) s; screenshots in $build_dir/screenshots"
[ "$unit_status" -eq 0 ] || say "the unit tests under Wine FAILED"
[ "$e2e_status" -eq 0 ] || say "the end-to-end test under Wine FAILED"

# One closing line for both: test programs and end-to-end checks.
read -r unit_total unit_failed < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\2 \1/p' \
  "$work/ctest.log" | tail -n1) || true
read -r e2e_passed e2e_failed < <(sed -n 's/^e2e: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' \
  "$work/e2e.log" 2>/dev/null | tail -n1) || true
unit_total=${unit_total:-0} unit_failed=${unit_failed:-0} e2e_passed=${e2e_passed:-0} e2e_failed=${e2e_failed:-0}
[ "$unit_status" -eq 0 ] || [ "$unit_failed" -gt 0 ] || unit_failed=1
[ "$e2e_status" -eq 0 ] || [ "$e2e_failed" -gt 0 ] || e2e_failed=1
echo "wine-tests: $preset ($([ "$preset" = mingw32 ] && echo 32 || echo 64)-bit build):" \
  "$((unit_total - unit_failed + e2e_passed)) passed, $((unit_failed + e2e_failed)) failed"
[ "$unit_status" -eq 0 ] && [ "$e2e_status" -eq 0 ]
