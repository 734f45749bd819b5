#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer) into build-fuzz/ and runs them.
#
#   fuzz/run.sh                      every target, each for 60 seconds
#   fuzz/run.sh -t 3600 pagescan     one target for an hour
#   fuzz/run.sh -r 10000000          every target for 10 million executions
#   fuzz/run.sh --ci                 the seed corpora replayed and a short run each (CTest)
#   fuzz/run.sh -p -r 10000000       every target at once, each in its own process
#
# New inputs that widen coverage go to build-fuzz/fuzz/work/<target>/; a finding is written
# to build-fuzz/fuzz/findings/ and ends the run with a failure. Runs under `nice -n 19`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
seconds=60
runs=""
ci=0
parallel=0
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        -t) seconds=$2; shift 2 ;;
        -r) runs=$2; shift 2 ;;
        --ci) ci=1; shift ;;
        -p) parallel=1; shift ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) targets+=("$1"); shift ;;
    esac
done

# FUZZ_BUILD=0: the targets as they are in the build directory.
if [ "${FUZZ_BUILD:-1}" != 0 ]; then
    CC=clang CXX=clang++ cmake -S . -B "$build" -DTESSARIN_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j"$(nproc)"
fi

if [ "$ci" -eq 1 ]; then
    QT_QPA_PLATFORM=offscreen nice -n 19 ctest --test-dir "$build" -L fuzz --output-on-failure \
        -j"$(nproc)"
    exit
fi

if [ ${#targets[@]} -eq 0 ]; then
    for src in fuzz/fuzz_*.cpp; do
        name=$(basename "$src" .cpp)
        targets+=("${name#fuzz_}")
    done
fi
# No allocation stacks kept: the sanitizer's stack store grows with every distinct stack and
# halved the long runs' speed. A finding is found all the same; replay its input with
# ASAN_OPTIONS=halt_on_error=1 for the stacks of its allocation and release.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:malloc_context_size=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
findings="$build/fuzz/findings"
mkdir -p "$findings"
one() {
    local t=$1
    local work="$build/fuzz/work/$t"
    mkdir -p "$work"
    # A page may be as long as the page bound; the mutations start short and grow.
    local max_len=65536
    [ "$t" = pagescan ] && max_len=1048576
    local limit=(-max_total_time="$seconds")
    [ -n "$runs" ] && limit=(-runs="$runs" -max_total_time="${FUZZ_MAX_SECONDS:-0}")
    echo "== $t"
    if ! nice -n 19 "$build/fuzz/fuzz_$t" "${limit[@]}" -timeout=60 -rss_limit_mb=2048 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/$t-" \
        "$work" "fuzz/corpus/$t"; then
        echo "== $t: FINDING (see $findings)"
        return 1
    fi
    echo "== $t: no finding"
}

status=0
if [ "$parallel" -eq 1 ]; then
    logs="$build/fuzz/logs"
    mkdir -p "$logs"
    pids=()
    for t in "${targets[@]}"; do
        one "$t" >"$logs/$t.log" 2>&1 &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || status=1; done
    grep -h -E '^== |^Done |stat::number_of_executed_units' "$logs"/*.log
    exit $status
fi
for t in "${targets[@]}"; do
    one "$t" || status=1
done
exit $status
