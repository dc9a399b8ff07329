#!/usr/bin/env bash
# Builds everything and runs every test (under a virtual X display).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

JOBS=$(nproc 2>/dev/null || echo 4)
BUILD=${VOKA_BUILD_DIR:-build}

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS"

# Tests run with a private home so nothing of the user's is read or written.
export VOKA_TEST_HOME=$(mktemp -d)
trap 'rm -rf "$VOKA_TEST_HOME"' EXIT

xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 300

if [ "${VOKA_SKIP_SANITIZE:-0}" != "1" ] && [ -x scripts/test-sanitize.sh ]; then
  ./scripts/test-sanitize.sh
fi

# The headless tests again, built with ThreadSanitizer (VOKA_SKIP_TSAN=1 leaves this pass
# out, VOKA_SKIP_SANITIZE=1 both sanitizer passes).
if [ "${VOKA_SKIP_SANITIZE:-0}" != "1" ] && [ "${VOKA_SKIP_TSAN:-0}" != "1" ] && [ -x scripts/test-tsan.sh ]; then
  ./scripts/test-tsan.sh
fi
