#!/usr/bin/env bash
# The station's main job on a simulated device: installs what the build needs, builds, writes the
# sample firmware set into a demo program folder (build/demo), starts a simulated chip on a
# pseudo-terminal registered as COM3 in that folder, and opens the station on it. Without a
# display the run driver presses RUN once off-screen and prints the report and a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs" --target quillon quillon-run quillon-samplefw devsim_program

bin=build/release/bin
demo=$PWD/build/demo
rm -rf "$demo"
"$bin/quillon-samplefw" "$demo"
# The simulated device starts blank: it has no keys of its own yet, so none are asked to be kept
# (a device that holds keys keeps them with item_fix_key=63).
sed -i 's/^item_fix_key=.*/item_fix_key=0/' "$demo/Config/Quillon.ini"
export STATION_PROGRAM_DIR=$demo
export STATION_PORTS_DIR=$demo/ports

"$bin/devsim" --com 3 --flash-file "$demo/device-flash.bin" >"$demo/devsim.log" 2>&1 &
device=$!
trap 'kill "$device" 2>/dev/null; wait "$device" 2>/dev/null || true' EXIT
# The device says "COM3 ..." once its link is registered.
for _ in $(seq 1 100); do
  grep -q '^COM3 ' "$demo/devsim.log" 2>/dev/null && break
  kill -0 "$device" 2>/dev/null || { cat "$demo/devsim.log"; exit 1; }
  sleep 0.1
done
grep -q '^COM3 ' "$demo/devsim.log" || { echo "the simulated device did not start"; cat "$demo/devsim.log"; exit 1; }
echo "Simulated device on COM3 (flash in $demo/device-flash.bin)"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Opening the station on $demo: pick COM3 if it is not chosen, press RUN."
  "$bin/quillon"
else
  status=0
  "$bin/quillon-run" --program-dir "$demo" --port 3 --runs 1 --screenshot "$demo/station.png" \
    | tee "$demo/run.txt" || status=$?
  report=$(sed -n 's/^run 1: [A-Z]* //p' "$demo/run.txt")
  if [ -f "$report" ]; then
    echo "---- $report"
    tr -d '\r' <"$report"
  fi
  exit "$status"
fi
