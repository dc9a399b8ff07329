#!/usr/bin/env bash
# Resident memory 3 s after the main window maps, against the floor program's. RUNS
# alternating runs of each (default 5), each on its own fresh Xvfb; medians and their ratio.
. "$(dirname "$0")/perf_lib.sh"
map_pair rss_kib
ratio_line "resident memory 3 s after the map" KiB 1.2
