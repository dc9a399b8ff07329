#!/usr/bin/env bash
# Runs every performance benchmark in turn and prints the figures beside their floors or
# targets. Environment: BUILD, RUNS (5), SECONDS_CPU (30), WARMUP (3); a quick look:
#   RUNS=1 SECONDS_CPU=5 bench/perf_run.sh
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
status=0
for b in cpu_live_noise cpu_live_animate cpu_idle_no_adapter cpu_idle_adapter startup_map memory_rss unit_connection; do
  echo "== $b"
  "$here/$b.sh" || status=1
done
exit $status
