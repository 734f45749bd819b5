#!/usr/bin/env bash
# Page processing speed beside grep: a generated 10 MB page with about 90,000 links,
# text to filled remote list (median of RUNS runs), and the time of
# grep -o -i 'href="[^"]*"' on the same file as the reference.
# Usage: bench/parse.sh [RUNS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
build=${2:-build-bench}

# An existing build directory keeps its own build type.
if [ -f "$build/CMakeCache.txt" ]; then
    cmake "$build" >/dev/null
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target bench_parse >/dev/null
bin=$build/bench/bench_parse

work=$(mktemp -d /tmp/tessarin-parse.XXXXXX)
trap 'rm -rf "$work"' EXIT
page=$work/links.html
"$bin" --write-page "$page" 10 >/dev/null
links=$(grep -o -i 'href="[^"]*"' "$page" | wc -l)

median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f\n", m}'; }
grep_ms=$(for _ in $(seq 1 "$runs"); do
    t0=$(date +%s%N)
    # Through a pipe: with its output on /dev/null grep stops at the first match.
    grep -o -i 'href="[^"]*"' "$page" | cat >/dev/null
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000)) | awk '{printf "%.1f\n", $1 / 1000}'
done | median)

out=$("$bin" --runs "$runs" "$page")
echo "$out"
parse_ms=$(awk '/median_ms/ {print $2}' <<<"$out")
mb=$(awk '/page_mb/ {print $2}' <<<"$out")
printf '\npage: %s MB, %s links\n' "$mb" "$links"
printf '%-28s %10s %10s\n' "" "ms" "MB/s"
printf '%-28s %10s %10s\n' "tessarin (text to list)" "$parse_ms" \
    "$(awk -v m="$mb" -v t="$parse_ms" 'BEGIN {printf "%.1f", m / (t / 1000)}')"
printf '%-28s %10s %10s\n' "grep -o -i 'href=...'" "$grep_ms" \
    "$(awk -v m="$mb" -v t="$grep_ms" 'BEGIN {printf "%.1f", m / (t / 1000)}')"
printf 'ratio to grep: %sx (target <= 0.5x, and well under 1000 ms)\n' \
    "$(awk -v a="$parse_ms" -v b="$grep_ms" 'BEGIN {printf "%.2f", a / b}')"
