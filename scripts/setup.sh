#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (only what is missing).
set -euo pipefail
packages=(cmake g++ make ccache qt6-base-dev qt6-multimedia-dev libgl-dev
          qt6-qpa-plugins xvfb xauth tinyproxy desktop-file-utils)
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
