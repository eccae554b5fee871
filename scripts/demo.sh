#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the main job on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"
build/release/src/tools/vlarc/vlarc list build/release/demo/sample.vla
build/release/src/tools/vlarc/vlarc test build/release/demo/sample.vla
