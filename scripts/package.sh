#!/usr/bin/env bash
# Builds the Debian package (build-release/tessarin_<version>_<arch>.deb) from the install rules.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if ! dpkg -s dpkg-dev >/dev/null 2>&1; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends dpkg-dev
fi
build=${BUILD_DIR:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTESSARIN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target Tessarin
(cd "$build" && cpack -G DEB >/dev/null)
ls -1 "$build"/*.deb
