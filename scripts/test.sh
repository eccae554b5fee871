#!/usr/bin/env bash
# Installs what is missing, builds the dev preset (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/check-format.sh
cmake --preset dev
cmake --build --preset dev -j"$(nproc)"
ctest --preset dev

# The Debian package: built, checked with lintian, installed, tried and removed again.
scripts/package-tests.sh

# The Windows build under Wine: unit and end-to-end tests of the 32-bit build where this machine runs
# 32-bit programs, else of the 64-bit build (skipped, loudly, where neither runs).
scripts/wine-tests.sh
