#!/usr/bin/env bash
# Where the application's CPU goes: perf samples of its process during the live view with
# converter noise (or any simulator options given), on its own fresh Xvfb.
#   bench/profile_live.sh [SIM-ARGS...]      (default: --noise)
#   PROFILE_SECONDS (default 10); PERF_DATA keeps the samples (default: a temporary file)
# Needs perf (linux-perf) and kernel.perf_event_paranoid <= 2 for a process of one's own.
. "$(dirname "$0")/perf_lib.sh"
[ $# -gt 0 ] || set -- --noise
DATA=${PERF_DATA:-$BENCH_WORK/perf.data}
fresh_env
start_sim "$@"
start_xvfb
"$APP" >/dev/null 2>&1 &
PROG_PID=$!
wait_polling
perf record -q -F 1999 --call-graph dwarf,16384 -o "$DATA" -p "$PROG_PID" -- sleep "${PROFILE_SECONDS:-10}" >/dev/null 2>&1
stop_prog
stop_sim
echo "== by library"
perf report -i "$DATA" --no-children --sort dso --stdio 2>/dev/null | grep -v '^#' | grep -v '^$' | head -15
echo "== by function (self)"
perf report -i "$DATA" --no-children --sort dso,sym --stdio -g none 2>/dev/null | grep -v '^#' | grep -v '^$' | head -40
echo "== by function (with callees)"
perf report -i "$DATA" --children --sort sym --stdio -g none 2>/dev/null | grep -v '^#' | grep -v '^$' | head -60
