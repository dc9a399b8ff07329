#!/usr/bin/env bash
# Adapter plugged in to unit shown connected, on the bootloader and the direct road in turn,
# against the floor of the step delays; then the live view with converter noise: polls per
# second and the delay from a poll to its label. On its own fresh Xvfb.
#   RUNS (default 5) runs per road; LIVE_SECONDS (default 5) of live view.
. "$(dirname "$0")/perf_lib.sh"
start_xvfb
"$BUILD/bench/bench_unit_connection" --runs "$RUNS" --live-seconds "${LIVE_SECONDS:-5}" 2>&1
