#!/usr/bin/env bash
# Builds the 32-bit Windows programs (the mingw32 preset) and runs their tests under Wine, on a
# virtual display, in a throw-away Wine prefix:
#   1. the unit tests (ctest, each test program started through wine);
#   2. the end-to-end test of the setup wizard (tests/e2e/win32/setup-e2e.sh), when it exists.
# Nothing is written to the real home folder; the prefix, the display and the Wine server are gone
# afterwards. Where Wine or MinGW cannot be installed the whole run is skipped, with a loud notice.
#
# Environment: VL_WINE_BUILD_DIR (default build/mingw32) is the build folder; VL_WINE_KEEP=1 keeps
# the temporary folder (prefix, screenshots, logs) for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${VL_WINE_BUILD_DIR:-build/mingw32}
case $build_dir in /*) ;; *) build_dir=$root/$build_dir ;; esac

say() { printf 'wine-tests: %s\n' "$*"; }
skip_loudly() {
  printf '\n%s\n' "########################################################################"
  printf '%s\n' "##  WINDOWS TESTS SKIPPED: $*"
  printf '%s\n\n' "########################################################################"
  exit 0
}

# ---------------------------------------------------------------------------------------------------
# Tools: wine for 32-bit programs, MinGW, a virtual display and the window tools
# ---------------------------------------------------------------------------------------------------
have_tools() {
  command -v wine >/dev/null && command -v wineserver >/dev/null && command -v wineboot >/dev/null &&
    dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" &&
    command -v i686-w64-mingw32-g++-posix >/dev/null && command -v Xvfb >/dev/null &&
    command -v xdotool >/dev/null && command -v import >/dev/null
}
if ! have_tools; then
  say "installing Wine (32-bit), MinGW, Xvfb, xdotool and ImageMagick"
  as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo "$@"; else return 1; fi; }
  {
    dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
    as_root apt-get update -q
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q \
      wine wine32:i386 g++-mingw-w64-i686 xvfb xdotool x11-utils imagemagick
  } || true
  have_tools || skip_loudly "Wine (with wine32:i386), MinGW or Xvfb could not be installed on this machine"
fi

# ---------------------------------------------------------------------------------------------------
# A temporary home, Wine prefix and display
# ---------------------------------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/vl-wine.XXXXXX")
xvfb_pid=
cleanup() {
  local status=$?
  set +e
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  fi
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

start=$SECONDS
say "building the mingw32 preset in $build_dir"
cmake --preset mingw32 -B "$build_dir" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$build_dir" -j"$(nproc)"
say "build took $((SECONDS - start)) s"

mkdir -p "$work/home" "$work/tmp" && chmod 700 "$work/tmp"
# Wine links the profile's Desktop and Documents to folders of $HOME: give it a home of its own.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/tmp
export WINEPREFIX=$work/pfx WINEARCH=win32 WINEDEBUG=-all TZ=UTC
# No Mono or Gecko installer dialogs; no menu entries or file associations written to the desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY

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
say "creating the Wine prefix (display $DISPLAY)"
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

start=$SECONDS
say "unit tests under Wine"
unit_status=0
ctest --test-dir "$build_dir" -j2 --output-on-failure --timeout 300 2>&1 | tee "$work/ctest.log" ||
  unit_status=$?
say "unit tests took $((SECONDS - start)) s"

e2e_status=0
if [ -x tests/e2e/win32/setup-e2e.sh ]; then
  start=$SECONDS
  say "end-to-end test of vlsetup.exe"
  VL_E2E_WORK=$work/e2e tests/e2e/win32/setup-e2e.sh "$build_dir" 2>&1 | tee "$work/e2e.log" || e2e_status=$?
  say "end-to-end test took $((SECONDS - start)) s; screenshots in $build_dir/screenshots"
fi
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
echo "wine-tests: $((unit_total - unit_failed + e2e_passed)) passed, $((unit_failed + e2e_failed)) failed"
[ "$unit_status" -eq 0 ] && [ "$e2e_status" -eq 0 ]
