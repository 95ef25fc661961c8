#!/usr/bin/env bash
# Builds the release configuration and runs every benchmark; each prints its ratio and its goal.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset bench
cmake --build --preset bench -j"$(nproc)"
for b in build/release/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
