#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (only what is missing).
set -euo pipefail
# libcurl4-openssl-dev: the transfer engine; libidn2-dev: international host names in
# links; libssl-dev: digests of downloaded files (OpenSSL's EVP); tinyproxy and nginx-light:
# real peers for the proxy and HTTP/2 tests. clang and libclang-rt-14-dev: the fuzz targets
# (libFuzzer and the sanitizers' run-time for clang).
packages=(cmake g++ make ccache pkg-config qt6-base-dev qt6-multimedia-dev libgl-dev
          libcurl4-openssl-dev libidn2-dev libssl-dev qt6-qpa-plugins xvfb xauth tinyproxy
          nginx-light
          desktop-file-utils clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
