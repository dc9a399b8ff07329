#!/usr/bin/env bash
# Builds everything with AddressSanitizer and LeakSanitizer and runs the tests again.
# Leaks inside GTK, GLib, fontconfig and the X libraries are suppressed; leaks in our own
# code fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

JOBS=$(nproc 2>/dev/null || echo 4)
BUILD=${VOKA_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DVOKA_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export VOKA_TEST_HOME=$(mktemp -d)
trap 'rm -rf "$VOKA_TEST_HOME"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600
