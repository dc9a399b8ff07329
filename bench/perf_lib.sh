# Shared parts of the benchmark scripts (sourced, not run).
#
# Every measured program gets a fresh Xvfb of its own on a free display number, a fresh
# home with the acceptance marker, VOKA_AUDIO_DEVICE=null, an update host that refuses at
# once (127.0.0.1:9: no name is looked up) and the Configuration page shown.
#
# Settings read by all scripts (environment):
#   BUILD        build folder (default: build beside the sources)
#   RUNS         runs per program (default 5); the figure is the median
#   SECONDS_CPU  CPU measuring window in seconds (default 30)
#   WARMUP       seconds between start (or the unit connecting) and measuring (default 3)
#   BENCH_PAGE   the notebook page shown (default 1, Configuration; 0 Update, 2 trouble codes)

set -euo pipefail
BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${BUILD:-$BENCH_ROOT/build}
BUILD=$(cd "$BUILD" && pwd)
APP=${APP:-$BUILD/voka-control-dororav}
SIM=${SIM:-$BUILD/tests/sim/karvo-sim}
FLOOR=${FLOOR:-$BUILD/bench/bench_floor_window}
MAPWATCH=${MAPWATCH:-$BUILD/bench/bench_map_watch}
RUNS=${RUNS:-5}
SECONDS_CPU=${SECONDS_CPU:-30}
WARMUP=${WARMUP:-3}
TICKS=$(getconf CLK_TCK)
APP_TITLE="BETA v1.1"
FLOOR_TITLE="Toolkit floor window"

BENCH_WORK=$(mktemp -d /tmp/voka-perf-XXXXXX)
XVFB_PID=""
SIM_PID=""
PROG_PID=""

bench_cleanup() {
  [ -n "$PROG_PID" ] && kill "$PROG_PID" 2>/dev/null || true
  [ -n "$PROG_PID" ] && wait "$PROG_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  [ -n "$SIM_PID" ] && wait "$SIM_PID" 2>/dev/null || true
  stop_xvfb
  rm -rf "$BENCH_WORK"
}
trap bench_cleanup EXIT

for tool in "$APP" "$SIM" "$FLOOR" "$MAPWATCH"; do
  [ -x "$tool" ] || { echo "missing $tool (build first)" >&2; exit 2; }
done

# start_xvfb: a fresh server on a free display number; sets DISPLAY.
start_xvfb() {
  local n
  for n in $(seq 140 240); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    if ! kill -0 "$XVFB_PID" 2>/dev/null; then XVFB_PID=""; start_xvfb; return; fi  # lost the race for :n
    sleep 0.05
  done
  export DISPLAY=":$n"
}

stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
  fi
}

# fresh_env: a new home holding the acceptance marker and the application's settings.
fresh_env() {
  local home
  home=$(mktemp -d "$BENCH_WORK/home-XXXXXX")
  mkdir -p "$home/data/voka-control-dororav"
  : > "$home/data/voka-control-dororav/settings.ini"
  export HOME=$home XDG_DATA_HOME=$home/data
  export VOKA_AUDIO_DEVICE=null VOKA_UPDATE_HOST=127.0.0.1:9 VOKA_TEST_PAGE=${BENCH_PAGE:-1}
  export VOKA_RESOURCES_DIR=$BENCH_ROOT/resources
  export VOKA_SERIAL_PORTS=$home/no-adapter
  unset VOKA_TRACE
}

# start_sim ARGS...: the simulated adapter on $HOME/adapter; the port list points at it.
# The simulator traces every frame into $HOME/sim.log (its CPU is not measured).
start_sim() {
  "$SIM" --link "$HOME/adapter" --trace "$@" >/dev/null 2>"$HOME/sim.log" &
  SIM_PID=$!
  local i
  for i in $(seq 100); do [ -e "$HOME/adapter" ] && break; sleep 0.05; done
  export VOKA_SERIAL_PORTS=$HOME/adapter
}

stop_sim() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null || true
    wait "$SIM_PID" 2>/dev/null || true
    SIM_PID=""
  fi
}

stop_prog() {
  if [ -n "$PROG_PID" ]; then
    kill "$PROG_PID" 2>/dev/null || true
    wait "$PROG_PID" 2>/dev/null || true
    PROG_PID=""
  fi
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
now_s() { date +%s.%N; }

# ADC requests the simulator has seen so far (live-view polls with voltages).
adc_polls() {
  if [ -f "$HOME/sim.log" ]; then grep -c -- '<- AB [0-9A-F][0-9A-F] 41' "$HOME/sim.log" || true; else echo 0; fi
}

# wait_polling: waits (at most 20 s) until the live view polls, then WARMUP seconds more.
wait_polling() {
  local i
  for i in $(seq 200); do
    [ "$(adc_polls)" -gt 0 ] && break
    sleep 0.1
  done
  [ "$(adc_polls)" -gt 0 ] || { echo "the live view never polled" >&2; return 1; }
  sleep "$WARMUP"
}

# measure_cpu PID: prints "<percent of one core> <polls per second>" over SECONDS_CPU.
measure_cpu() {
  local pid=$1 t0 c0 p0 t1 c1 p1
  t0=$(now_s); c0=$(cpu_ticks "$pid"); p0=$(adc_polls)
  sleep "$SECONDS_CPU"
  t1=$(now_s); c1=$(cpu_ticks "$pid"); p1=$(adc_polls)
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$TICKS" -v p0="$p0" -v p1="$p1" \
    'BEGIN { printf "%.2f %.1f\n", 100 * (c1 - c0) / hz / (t1 - t0), (p1 - p0) / (t1 - t0) }'
}

# median of the numbers on standard input (one a line)
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# cpu_case LABEL TARGET MODE [SIM-ARGS...]: RUNS runs of the application, each on its own
# fresh Xvfb. MODE none: no simulator; idle: the simulator runs with SIM-ARGS, measuring
# starts WARMUP s after the application; live: as idle, but measuring starts WARMUP s after
# the first live-view poll. Prints each run and the median against TARGET (percent).
cpu_case() {
  local label=$1 target=$2 mode=$3
  shift 3
  local cpus=() polls=() run out
  for run in $(seq "$RUNS"); do
    fresh_env
    [ "$mode" != none ] && start_sim "$@"
    start_xvfb
    "$APP" >/dev/null 2>&1 &
    PROG_PID=$!
    if [ "$mode" = live ]; then
      wait_polling || { stop_prog; stop_xvfb; stop_sim; continue; }
    else
      sleep "$WARMUP"
    fi
    kill -0 "$PROG_PID" 2>/dev/null || { echo "$label: the application did not stay up" >&2; exit 1; }
    out=$(measure_cpu "$PROG_PID")
    stop_prog
    stop_xvfb
    stop_sim
    cpus+=("${out% *}")
    polls+=("${out#* }")
    echo "  run $run: CPU ${out% *} % of one core, ${out#* } ADC polls/s"
  done
  [ "${#cpus[@]}" -gt 0 ] || { echo "$label: no run completed" >&2; return 1; }
  local m p
  m=$(printf '%s\n' "${cpus[@]}" | median)
  p=$(printf '%s\n' "${polls[@]}" | median)
  awk -v l="$label" -v m="$m" -v t="$target" -v p="$p" -v s="$SECONDS_CPU" -v n="${#cpus[@]}" \
    'BEGIN { printf "%s: median CPU %.2f %% of one core over %d s (%d runs), target at most %s %%, %s ADC polls/s -> %s\n",
             l, m, s, n, t, p, (m <= t ? "reached" : "not reached") }'
}

# map_pair FIELD: RUNS alternating runs of the application and the floor program, each on
# its own fresh Xvfb, timed by bench_map_watch (exec to MapNotify of the main window; the
# resident memory 3 s after it). Leaves the values of FIELD (map_ms or rss_kib) in
# APP_VALUES and FLOOR_VALUES.
map_pair() {
  local field=$1 run who out value
  APP_VALUES=()
  FLOOR_VALUES=()
  for run in $(seq "$RUNS"); do
    for who in app floor; do
      fresh_env
      start_xvfb
      if [ "$who" = app ]; then
        out=$("$MAPWATCH" --title "$APP_TITLE" --rss-after 3000 -- "$APP" 2>/dev/null | grep map_ms= || true)
      else
        out=$("$MAPWATCH" --title "$FLOOR_TITLE" --rss-after 3000 -- "$FLOOR" --resources "$VOKA_RESOURCES_DIR" 2>/dev/null | grep map_ms= || true)
      fi
      stop_xvfb
      [ -n "$out" ] || { echo "  run $run, $who: the window did not map" >&2; continue; }
      value=$(tr ' ' '\n' <<<"$out" | awk -F= -v f="$field" '$1 == f { print $2 }')
      echo "  run $run, $who: $out"
      if [ "$who" = app ]; then APP_VALUES+=("$value"); else FLOOR_VALUES+=("$value"); fi
    done
  done
}

# ratio_line LABEL UNIT TARGET: the medians of APP_VALUES and FLOOR_VALUES and their ratio.
ratio_line() {
  local label=$1 unit=$2 target=$3 a f
  [ "${#APP_VALUES[@]}" -gt 0 ] && [ "${#FLOOR_VALUES[@]}" -gt 0 ] || { echo "$label: no run completed" >&2; return 1; }
  a=$(printf '%s\n' "${APP_VALUES[@]}" | median)
  f=$(printf '%s\n' "${FLOOR_VALUES[@]}" | median)
  awk -v l="$label" -v a="$a" -v f="$f" -v u="$unit" -v t="$target" -v n="${#APP_VALUES[@]}" \
    'BEGIN { r = a / f; printf "%s: median %.1f %s against the floor program'"'"'s %.1f %s (%d runs each), ratio %.2f, target at most %s -> %s\n",
             l, a, u, f, u, n, r, t, (r <= t ? "reached" : "not reached") }'
}
