#!/usr/bin/env bash
# Window on screen: exec to the MapNotify of the main window, against the floor program
# (bench_floor_window: the same toolkit controls, nothing else). RUNS alternating runs of
# each (default 5), each the first program of its own fresh Xvfb; medians and their ratio.
. "$(dirname "$0")/perf_lib.sh"
map_pair map_ms
ratio_line "window on screen (exec to MapNotify)" ms 1.2
