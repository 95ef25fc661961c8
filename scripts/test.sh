#!/usr/bin/env bash
# Builds everything and runs every test: a GCC release build with warnings as errors, then a clang
# build with AddressSanitizer and UndefinedBehaviorSanitizer that also runs the fuzz targets over
# their seed corpora (CMakePresets.json: release, sanitize).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
for preset in release sanitize; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done
