#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite through CTest (offscreen: no
# display needed); then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), where the first report fails its test; then the
# fuzz targets over their seed corpora and a short run each (build-fuzz/, fuzz/run.sh --ci).
# Arguments go to both CTest runs (`scripts/test.sh -R tst_parser`; the fuzz runs are then
# left out). TESSARIN_SANITIZE=0 runs the plain suite alone, for a quick turn while working.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"

[ "${TESSARIN_SANITIZE:-1}" = 0 ] && exit 0

start=$(date +%s)
BUILD_DIR=${ASAN_BUILD_DIR:-build-asan} scripts/build.sh -DTESSARIN_SANITIZE=ON \
    -DTESSARIN_BENCH=OFF
built=$(date +%s)
# A report ends the test at once. Leaks are reported too; the suppressions name the
# library faults they cover (tests/sanitizers/lsan.supp). Freed memory is held back for
# 8 MiB, not 256: the tests that bound the memory a download takes measure the resident size.
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:quarantine_size_mb=8
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0
ctest --test-dir "${ASAN_BUILD_DIR:-build-asan}" --output-on-failure -j"$(nproc)" "$@"
tested=$(date +%s)
echo "sanitizer build $((built - start)) s, its suite $((tested - built)) s"

[ $# -gt 0 ] && exit 0
fuzz/run.sh --ci
echo "fuzz targets $(($(date +%s) - tested)) s"
