#!/usr/bin/env bash
# Installs the build into a throw-away prefix and starts the installed program offscreen far
# enough to show its main window, checking that it finds its clip and its sound there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/Tessarin share/tessarin/mv.an share/tessarin/Complete.wav \
         share/applications/tessarin.desktop share/metainfo/tessarin.metainfo.xml \
         share/icons/hicolor/scalable/apps/tessarin.svg; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The window's module in the library directory; a command runs without it.
module=$(find "$prefix" -path '*/tessarin/tessarin-window.so' | head -n 1)
[ -n "$module" ] || { echo "not installed: tessarin-window.so"; exit 1; }
(cd / && "$prefix/bin/Tessarin" --version) | grep -q Tessarin
grep -q '^Categories=Network;FileTransfer;$' "$prefix/share/applications/tessarin.desktop"
grep -q '^Icon=tessarin$' "$prefix/share/applications/tessarin.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/tessarin.desktop"
fi

log="$prefix/run.log"
# Started from elsewhere, so nothing beside the build tree can be found by accident.
(cd / && QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="tessarin.startup.info=true" \
    exec "$prefix/bin/Tessarin") >"$log" 2>&1 &
pid=$!
for _ in $(seq 1 150); do
    grep -q 'main window shown' "$log" && break
    kill -0 "$pid" 2>/dev/null || { cat "$log"; echo "the program ended early"; exit 1; }
    sleep 0.2
done
cat "$log"
grep -q "main window shown; clip: $prefix/share/tessarin/mv.an sound: $prefix/share/tessarin/Complete.wav" "$log"
echo "installed program started and found its data"
