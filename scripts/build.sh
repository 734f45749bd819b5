#!/usr/bin/env bash
# Configures and builds into build/ (override with BUILD_DIR); arguments go to CMake's
# configure step (scripts/test.sh passes -DTESSARIN_SANITIZE=ON for its second build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
