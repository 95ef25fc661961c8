#!/usr/bin/env bash
# Runs one fuzz target for a bounded time: new inputs go to a scratch folder, the seeds stay as
# they are. The target runs in a folder of its own (program folder, key store, working directory).
set -euo pipefail
target=$1
seeds=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/corpus" "$scratch/program" "$scratch/keystore" "$scratch/work"
export STATION_PROGRAM_DIR="$scratch/program" STATION_KEYSTORE_DIR="$scratch/keystore"
cd "$scratch/work"
"$target" -max_total_time="${FUZZ_SECONDS:-8}" -timeout=10 -rss_limit_mb=2048 "$scratch/corpus" "$seeds"
