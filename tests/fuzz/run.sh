#!/bin/sh
# Builds the fuzz targets with clang and runs each for SECONDS seconds
# (default 20), starting from seeds written by the archive writer and the
# compressor and from the kept regression inputs.  Findings are written to
# build-fuzz/findings/<target>/ and make the script fail.
#
#   tests/fuzz/run.sh [SECONDS] [TARGET...]
set -eu
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-"archive decode command_line wildcard"}
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-fuzz"
jobs=$(nproc 2>/dev/null || echo 2)

# The clang whose fuzzer and sanitizer run-time libraries .ci/run installs
# (libclang-rt-$clang_version-dev).
clang_version=14

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER="clang-$clang_version" \
      -DCMAKE_CXX_COMPILER="clang++-$clang_version" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVADIDO_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -rf "$build/seeds"
"$build/tests/fuzz/fuzz_seeds" "$build/seeds"

status=0
for target in $targets; do
    corpus="$build/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$corpus" "$findings"
    cp "$build/seeds/$target"/* "$corpus"/ 2>/dev/null || true
    cp "$root/tests/fuzz/regressions/$target"/* "$corpus"/ 2>/dev/null || true
    echo "fuzzing $target for $seconds s"
    if ! "$build/tests/fuzz/fuzz_$target" "$corpus" \
            -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
            -artifact_prefix="$findings/" -print_final_stats=1 >"$build/fuzz_$target.log" 2>&1; then
        echo "finding in $target: see $findings and $build/fuzz_$target.log"
        status=1
    fi
    grep -E '^stat::number_of_executed_units' "$build/fuzz_$target.log" || true
done
exit $status
