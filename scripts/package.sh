#!/usr/bin/env bash
# Builds the Debian package (build/tessarin_<version>_<arch>.deb) from the install rules.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dpkg -s dpkg-dev >/dev/null 2>&1 || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo;
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends dpkg-dev; }
BUILD_TYPE=Release BUILD_DIR=${BUILD_DIR:-build-release} scripts/build.sh
(cd "${BUILD_DIR:-build-release}" && cpack -G DEB)
ls -1 "${BUILD_DIR:-build-release}"/*.deb
