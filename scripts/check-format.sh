#!/usr/bin/env bash
# Fails when a C++ source of the project is not laid out as .clang-format says; prints the files.
# "scripts/check-format.sh --fix" rewrites them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/dev/null; then
  echo "These files are not formatted (scripts/check-format.sh --fix formats them):" >&2
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "  $f" >&2
  done
  exit 1
fi
echo "Formatting: ${#files[@]} files as .clang-format says"
