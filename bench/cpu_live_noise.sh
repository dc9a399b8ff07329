#!/usr/bin/env bash
# CPU of the application's process (share of one core, the simulator apart): live view with converter noise.
# Median of RUNS runs (default 5), each over SECONDS_CPU seconds (default 30) on its own
# fresh Xvfb with the Configuration page shown. A quick run: SECONDS_CPU=5 RUNS=1 $0
. "$(dirname "$0")/perf_lib.sh"
cpu_case "live view with converter noise" 5 live --noise
