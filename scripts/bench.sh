#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark; each prints its ratio and its goal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSTATION_WERROR=ON -DSTATION_BENCH=ON
cmake --build build/release -j"$(nproc)"
for b in build/release/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
