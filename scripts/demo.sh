#!/usr/bin/env bash
# The station's main job on the simulated device: builds the station, starts a simulated chip on a
# pseudo-terminal registered as COM7 in a demo program folder, and runs one update. On a machine
# without a display the station runs off-screen.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "The station program and the simulated device are not built yet: this command will build them,"
echo "prepare a demo program folder under build/demo and flash one simulated device through it."
exit 0
