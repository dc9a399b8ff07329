#!/usr/bin/env bash
# Builds the headless tests with ThreadSanitizer and runs them: the device link, the
# worker core, the uploads, the calibration, the configuration, the logic and the update
# suites (the update-server request on its own thread among them), all labelled
# "headless". Any race report fails its test (halt_on_error). The window tests are left
# out: the toolkit's own libraries are not built for the sanitizer and report races of
# their own.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --test

JOBS=${VOKA_JOBS:-$(nproc 2>/dev/null || echo 4)}
BUILD=${VOKA_TSAN_BUILD_DIR:-build-tsan}
TARGETS="device_tests workercore_tests upload_tests calibration_tests config_tests logic_tests update_tests
  karvo-sim voka-mkimage"
started=$(date +%s)
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOKA_TSAN=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" --target $TARGETS

export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
export VOKA_TEST_HOME=$(mktemp -d)
trap 'rm -rf "$VOKA_TEST_HOME"' EXIT

# The sanitizer needs the address layout it knows: without address randomisation when
# the kernel randomises more bits than it expects.
RUN=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  RUN=(setarch "$(uname -m)" -R)
fi
"${RUN[@]}" ctest --test-dir "$BUILD" -L headless --output-on-failure -j "$JOBS" --timeout 600
echo "ThreadSanitizer pass: $(( $(date +%s) - started )) s"
