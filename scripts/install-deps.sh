#!/usr/bin/env bash
# Installs, on Debian 12, every package the build and the tests need that the machine lacks.
# Runs apt-get as root (through sudo when started by another user). Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config       # the build
  nettle-dev                                          # SHA-256 of installed files (the install log)
  libgtest-dev libgmock-dev libbenchmark-dev          # tests and benchmarks
  clang libclang-rt-14-dev clang-format               # the fuzz preset; the layout check
  lhasa jlha-utils 7zip libarchive-tools              # LHA peers for interoperability tests and benchmarks
  hyperfine time                                      # bench/peers.sh
  libdeflate-dev libdeflate-tools zstd                # references in bench_Codecs and bench/peers.sh
  libgtk-3-dev xvfb xdotool x11-utils imagemagick     # the GTK front and its window tests
  g++-mingw-w64-i686 wine wine32:i386                 # the Windows builds and their tests under Wine:
  g++-mingw-w64-x86-64 wine64                         # 32-bit, and 64-bit where 32-bit programs cannot run
  help2man man-db bash-completion                     # manual pages and completion, and their tests
  file lintian                                        # the Debian package (cpack) and its check
  nlohmann-json3-dev                                  # vlarc list/test --json
  zlib1g-dev libz-mingw-w64-dev                       # CRC-32 of the resources a setup program carries
)

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
fi
as_root apt-get update -q
DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q "${missing[@]}"
