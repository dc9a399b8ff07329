#!/usr/bin/env bash
# Starts the application under a virtual display and takes screenshots of the three
# pages and of the secondary windows into shots/; the page shots are copied to docs/.
# The calibration wizard's steps are taken against the simulated unit (karvo-sim of the
# build, or VOKA_SIM).
#
#   scripts/screenshots.sh [build-dir]        (default: build)
#   VOKA_EXE=/path/to/voka-control-dororav scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${1:-build}
EXE=${VOKA_EXE:-$BUILD/voka-control-dororav}
if [ ! -x "$EXE" ]; then
  echo "no executable at $EXE (build first)" >&2
  exit 1
fi
EXE=$(cd "$(dirname "$EXE")" && pwd)/$(basename "$EXE")
mkdir -p shots docs

if [ -z "${VOKA_SHOTS_INNER:-}" ]; then
  export VOKA_SHOTS_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

# A private home that already holds the acceptance marker (except for the licence shot).
HOME_DIR=$(mktemp -d)
trap 'rm -rf "$HOME_DIR"' EXIT
export HOME=$HOME_DIR
export XDG_DATA_HOME=$HOME_DIR/data
# No serial port of this machine is probed.
export VOKA_SERIAL_PORTS=$HOME_DIR/no-such-tty
export VOKA_RESOURCES_DIR=${VOKA_RESOURCES_DIR:-$ROOT/resources}
# The update check goes to a closed loopback port.
export VOKA_UPDATE_HOST=${VOKA_UPDATE_HOST:-127.0.0.1:9}
mkdir -p "$XDG_DATA_HOME/voka-control-dororav"
touch "$XDG_DATA_HOME/voka-control-dororav/settings.ini"

# The local test update server, so that the application's own check at start has an
# answer (a newer application is listed); nothing else is ever asked.
mkdir -p "$HOME_DIR/srv/DVM/app_macos"
printf '1.0\r\n1.1\r\n1.2\r\n' > "$HOME_DIR/srv/DVM/app_macos/version.txt"
/usr/bin/python3 "$ROOT/tests/update/http_server.py" --root "$HOME_DIR/srv" \
  --port-file "$HOME_DIR/srv-port" --log "$HOME_DIR/srv-log" >/dev/null 2>&1 &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2>/dev/null || true; rm -rf "$HOME_DIR"' EXIT
for _ in $(seq 1 50); do [ -s "$HOME_DIR/srv-port" ] && break; sleep 0.1; done
export VOKA_UPDATE_HOST=127.0.0.1:$(cat "$HOME_DIR/srv-port" 2>/dev/null || echo 9)

# The pictures that could not be taken, each with its reason; listed at the end.
MISSED=()
missed() {  # missed PICTURE REASON
  MISSED+=("$1: $2")
  echo "not taken: $1: $2" >&2
}

# app_said LOG: the application's last lines in LOG, for a reason.
app_said() {
  local said
  said=$(grep -v '^ALSA lib' "$1" 2>/dev/null | tail -n 3 | tr '\n' ' ')
  if [ -n "$said" ]; then echo "; the application said: $said"; fi
}

# wait_window NAME: prints the id of the first window whose name matches, within 15 s.
wait_window() {
  local id=""
  for _ in $(seq 1 75); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.2
  done
  return 1
}

# shot OUTPUT WINDOW-NAME [VAR=VALUE ...]: starts the application with the given
# environment, waits for the window, lets it settle and takes the picture.
shot() {
  local out=$1 name=$2
  shift 2
  env "$@" "$EXE" >"$HOME_DIR/$out.log" 2>&1 &
  local pid=$!
  local id
  if id=$(wait_window "$name"); then
    sleep 1.5
    if import -window "$id" "shots/$out"; then
      echo "shots/$out"
    else
      missed "$out" "import could not take the window"
    fi
  else
    missed "$out" "the window '$name' did not appear within 15 s$(app_said "$HOME_DIR/$out.log")"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

shot page-update.png "BETA v1.1" VOKA_TEST_PAGE=0
shot page-configuration.png "BETA v1.1" VOKA_TEST_PAGE=1
shot page-dtc.png "BETA v1.1" VOKA_TEST_PAGE=2
shot window-selconf.png "^Selector calibration$" VOKA_TEST_WINDOW=selconf
# wizard_shot OUTPUT PRESSES [karvo-sim options ...]: the calibration wizard as the worker
# leaves it after PRESSES presses of its step button (two-position procedure), against a
# simulated unit.
SIM=${VOKA_SIM:-$BUILD/tests/sim/karvo-sim}
wizard_shot() {
  local out=$1 presses=$2
  shift 2
  local link=$HOME_DIR/karvo-line
  rm -f "$link"
  "$SIM" --link "$link" --boot-window 0 "$@" >/dev/null 2>&1 &
  local sim_pid=$!
  for _ in $(seq 1 50); do [ -e "$link" ] && break; sleep 0.1; done
  env VOKA_SERIAL_PORTS="$link" VOKA_TEST_WINDOW=selconf "$EXE" >/dev/null 2>&1 &
  local pid=$!
  local id
  if id=$(wait_window "^Selector calibration$"); then
    sleep 4  # the adapter search and the unit connection
    # The step button's centre in the wizard.
    for _ in $(seq 1 "$presses"); do
      xdotool mousemove --window "$id" 393 303 click 1
      sleep 0.8
    done
    sleep 0.5
    if import -window "$id" "shots/$out"; then
      echo "shots/$out"
    else
      missed "$out" "import could not take the wizard"
    fi
  else
    missed "$out" "the window 'Selector calibration' did not appear within 15 s"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
}

if [ -x "$SIM" ]; then
  wizard_shot window-selconf-step.png 1                  # started: the SAFE/SEMI picture
  wizard_shot window-selconf-success.png 4               # saved
  wizard_shot window-selconf-end.png 1 --version T1.8    # refused: firmware too old
  wizard_shot window-selconf-unusable.png 4 --adc 65535,65535,65535  # saved from unusable samples
else
  missed window-selconf-success.png "no simulator at $SIM (build the karvo-sim target); the wizard's start pictures are taken without a unit"
  shot window-selconf-step.png "^Selector calibration$" VOKA_TEST_WINDOW=selconf-step
  shot window-selconf-end.png "^Selector calibration$" VOKA_TEST_WINDOW=selconf-end
fi
shot window-manuals.png "^Manuals$" VOKA_TEST_WINDOW=manuals
shot window-userdata.png "^User Data$" VOKA_TEST_WINDOW=userdata
shot window-license.png "License Agreement" VOKA_TEST_WINDOW=license
shot window-commerror.png "^Communication Error$" VOKA_TEST_WINDOW=commerror

# The menus, opened with the keyboard on the main window.
env VOKA_TEST_PAGE=0 "$EXE" >"$HOME_DIR/menus.log" 2>&1 &
pid=$!
if id=$(wait_window "BETA v1.1"); then
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  menu=1
  for x in 18 78 141; do
    xdotool mousemove --window "$id" "$x" 12 click 1
    sleep 0.8
    import -window root -crop "${WIDTH}x200+${X}+${Y}" +repage "shots/menu-$menu.png" ||
      missed "menu-$menu.png" "import could not take the screen"
    xdotool key Escape
    sleep 0.3
    menu=$((menu + 1))
  done
else
  missed "menu-1.png to menu-3.png" "the main window did not appear within 15 s$(app_said "$HOME_DIR/menus.log")"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

# The Update page after its three checks, with a simulated unit and the test server.
if [ -x "$BUILD/tests/updategui/update_gui_tests" ]; then
  rm -f shots/update-page-after-check.png
  rc=0
  VOKA_SHOTS_DIR=$ROOT/shots "$BUILD/tests/updategui/update_gui_tests" \
    --gtest_filter=UpdatePageWindow.PictureAfterTheChecks >"$HOME_DIR/update-shot.log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ] && [ -f shots/update-page-after-check.png ]; then
    echo shots/update-page-after-check.png
  else
    missed update-page-after-check.png "its test ended with status $rc: $(grep -m1 -E 'Failure|FAILED' "$HOME_DIR/update-shot.log" || true)"
  fi
else
  missed update-page-after-check.png "no $BUILD/tests/updategui/update_gui_tests (build everything, as scripts/test.sh does)"
fi

# The report box: Send without user data (the check's red text on the message line), then
# Save through the file dialog, which proposes report.txt in the current folder (here the
# private home), taken as proposed. The positions are those of the Update page in the
# 920 x 680 window below its menu bar.
(cd "$HOME_DIR" && exec env VOKA_TEST_PAGE=0 "$EXE" >"$HOME_DIR/report-app.log" 2>&1) &
pid=$!
if id=$(wait_window "BETA v1.1"); then
  sleep 1.5
  xdotool mousemove --window "$id" 670 500 click 1
  xdotool type --delay 20 "Trigger sticks after 200 rounds"
  xdotool mousemove --window "$id" 728 579 click 1
  sleep 0.8
  import -window "$id" shots/report-send-check.png && echo shots/report-send-check.png ||
    missed report-send-check.png "import could not take the window"
  xdotool mousemove --window "$id" 808 579 click 1
  if dialog=$(wait_window "^Select file$"); then
    sleep 1
    import -window "$dialog" shots/report-save-dialog.png && echo shots/report-save-dialog.png ||
      missed report-save-dialog.png "import could not take the dialog"
    xdotool key Return
    sleep 2
    import -window "$id" shots/report-save-ok.png && echo shots/report-save-ok.png ||
      missed report-save-ok.png "import could not take the window"
    if [ -s "$HOME_DIR/report.txt" ]; then
      cp "$HOME_DIR/report.txt" shots/report.txt
    else
      missed report.txt "Save wrote no report into the private home"
    fi
  else
    missed "report-save-dialog.png, report-save-ok.png" "the report file dialog did not appear within 15 s"
  fi
else
  missed "report-send-check.png, report-save-dialog.png, report-save-ok.png" "the main window did not appear within 15 s$(app_said "$HOME_DIR/report-app.log")"
fi
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

# The Configuration page with a simulated unit (after Read, after Default Settings, in
# safe mode, with AUG on), driven through the accessibility tree in its own D-Bus session.
SIM=${VOKA_SIM:-$BUILD/tests/sim/karvo-sim}
if [ -x "$SIM" ] && command -v dbus-run-session >/dev/null; then
  rm -f shots/config-after-read.png shots/config-after-default-settings.png shots/config-safe-mode.png shots/config-aug-on.png
  dbus-run-session -- /usr/bin/python3 "$ROOT/scripts/config_shots.py" "$EXE" "$SIM" shots \
    >"$HOME_DIR/config-shots.log" 2>&1 || true
  for s in config-after-read config-after-default-settings config-safe-mode config-aug-on; do
    if [ -f "shots/$s.png" ]; then
      cp "shots/$s.png" "docs/$s.png"
    else
      missed "$s.png" "the accessibility-driven run did not take it: $(tail -n 1 "$HOME_DIR/config-shots.log")"
    fi
  done
elif [ ! -x "$SIM" ]; then
  missed "config-*.png" "no simulator at $SIM (build the karvo-sim target)"
else
  missed "config-*.png" "no dbus-run-session (package dbus-bin, installed by scripts/install-deps.sh --test)"
fi

# The Update page during and after a unit upload and an adapter upload from a file,
# against the simulator.
if [ -x "$BUILD/tests/gui/gui_tests" ]; then
  rm -f shots/page-update-*upload*.png
  VOKA_SHOTS_DIR=$ROOT/shots "$BUILD/tests/gui/gui_tests" \
    --gtest_filter='Uploads.HealthyUnit*:Uploads.AdapterGoesOffline*' >"$HOME_DIR/upload-shots.log" 2>&1 || true
  for s in page-update-uploading page-update-after-upload page-update-adapter-uploading page-update-adapter-after-upload; do
    if [ -f "shots/$s.png" ]; then
      echo "shots/$s.png"
    else
      missed "$s.png" "its upload test did not reach it: $(grep -m1 -E 'Failure|FAILED' "$HOME_DIR/upload-shots.log" || echo "no failure reported")"
    fi
  done
else
  missed "page-update-*upload*.png" "no $BUILD/tests/gui/gui_tests (build everything, as scripts/test.sh does)"
fi

for p in update configuration dtc; do
  if [ -f "shots/page-$p.png" ]; then cp "shots/page-$p.png" "docs/page-$p.png"; fi
done
ls -1 shots
if [ ${#MISSED[@]} -gt 0 ]; then
  echo "${#MISSED[@]} picture(s) not taken:" >&2
  for m in "${MISSED[@]}"; do echo "  $m" >&2; done
fi
