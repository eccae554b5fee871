#!/usr/bin/env bash
# Installs what is missing, builds the release preset, checks the bundled sample archive and starts
# the demo setup (build/release/demo/verbolante-demo-setup). In a terminal the wizard asks its three
# pages: press Enter on each to install the demo package for real ("q" cancels). Without a terminal
# on stdin the package is installed unattended. Arguments go to the setup (e.g. --console).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"
build/release/src/tools/vlarc/vlarc list build/release/demo/sample.vla
build/release/src/tools/vlarc/vlarc test build/release/demo/sample.vla

setup=build/release/demo/verbolante-demo-setup
if [ -t 0 ]; then
  echo "Starting the demo setup: press Enter on each page to install the demo package (q cancels)."
  exec "$setup" "$@"
else
  echo "No terminal on stdin: installing the demo package unattended."
  exec "$setup" --unattended "$@"
fi
