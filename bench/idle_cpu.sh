#!/usr/bin/env bash
# CPU use (as % of one core) and resident memory of the running application, idle:
# once with no adapter, once with a simulated adapter (no unit behind it) connected.
#
#   bench/idle_cpu.sh [APP] [SIM] [SECONDS]
#
# APP defaults to build/voka-control-dororav, SIM to build/tests/sim/karvo-sim; the
# measurement window defaults to 12 s (after 3 s of start-up). Needs xvfb-run when no
# display is set.
set -euo pipefail
cd "$(dirname "$0")/.."
APP=${1:-build/voka-control-dororav}
SIM=${2:-build/tests/sim/karvo-sim}
SECONDS_TO_MEASURE=${3:-12}
WARMUP=3

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$APP" "$SIM" "$SECONDS_TO_MEASURE"
fi

WORK=$(mktemp -d)
SIM_PID=""
APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/home" "$WORK/data/voka-control-dororav"
: > "$WORK/data/voka-control-dororav/settings.ini"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data"
# The update host refuses at once: no name is looked up.
export VOKA_UPDATE_HOST=127.0.0.1:9 VOKA_AUDIO_DEVICE=null
TICKS=$(getconf CLK_TCK)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

measure() {  # label
  local label=$1
  "$APP" >/dev/null 2>&1 &
  APP_PID=$!
  sleep "$WARMUP"
  if ! kill -0 "$APP_PID" 2>/dev/null; then echo "$label: the application did not stay up" >&2; exit 1; fi
  local t0 c0 t1 c1
  t0=$(date +%s.%N); c0=$(cpu_ticks "$APP_PID")
  sleep "$SECONDS_TO_MEASURE"
  t1=$(date +%s.%N); c1=$(cpu_ticks "$APP_PID")
  local rss
  rss=$(rss_kib "$APP_PID")
  awk -v l="$label" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$TICKS" -v rss="$rss" \
    'BEGIN { printf "%-28s CPU %6.2f %% of one core over %.1f s, resident %6.1f MiB\n", l, 100 * (c1 - c0) / hz / (t1 - t0), t1 - t0, rss / 1024 }'
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
}

export VOKA_SERIAL_PORTS="$WORK/no-adapter"
measure "no adapter"

"$SIM" --device none --link "$WORK/adapter" >/dev/null 2>&1 &
SIM_PID=$!
for _ in $(seq 50); do [ -e "$WORK/adapter" ] && break; sleep 0.1; done
export VOKA_SERIAL_PORTS="$WORK/adapter"
measure "idle adapter (no unit)"
