#!/bin/bash
# The compression benchmark: builds the corpus (make_corpus.sh), then
# compresses every corpus item with each of the library's methods and with
# gzip -9, gzip -6, libdeflate-gzip -12 and zopfli (single files), packs the
# folders with vadido-pack and zip -9 -r, and prints sizes, wall and
# processor times, peak memory and the ratios of the performance goals,
# all measured in this run.
#
#   bench/compress/run.sh [CORPUS_DIR]
#
# Every run is timed by /usr/bin/time (wall, user + system time, peak
# resident memory).  Single files run on all cores, then under
# `taskset -c 0,1` (two cores) and, for method 3 and gzip -6, on one core.
# Environment: BUILD_DIR (default build-bench in the repository),
# ZOPFLI=0 to leave zopfli out (its runs take minutes), ZOPFLI_ARGS (default
# none, zopfli's own 15 iterations; --i1 for a quick run), VERIFY=1 to also
# pack each file with vadido-pack and test the self-extractor.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
corpus=${1:-$build/corpus}
work=$build/bench-work
files="cxx-headers.tar man-pages.roff cmake cc1plus words.txt doc-gz.bin"
folders="headers small"
all_cores=$(nproc)

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target vadido_compressor vadido vadido-pack -j8 > /dev/null
g++ -O2 -std=c++20 -I"$repo" "$repo/bench/compress/compress_driver.cpp" \
    "$build/pack/libvadido_compressor.a" "$build/pack/libvadido_writer.a" -lpthread -o "$build/compress_driver"
"$repo/bench/compress/make_corpus.sh" "$corpus"
rm -rf "$work"
mkdir -p "$work"
results=$work/results.tsv
: > "$results"
load_before=$(cut -d' ' -f1-3 /proc/loadavg) # other work on the machine shows in the wall times

# item, tool, cores, bytes, wall seconds, processor seconds, peak KiB
record() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$results"; }

# Runs a command under /usr/bin/time; leaves "wall cpu peak" in $timed.
timed_run() { # cores command...
    local cores=$1
    shift
    local pin=()
    [ "$cores" = all ] || pin=(taskset -c "$(seq -s, 0 $((cores - 1)))")
    "${pin[@]}" /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@"
    read -r wall user sys peak < "$work/time"
    timed="$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') $peak"
}

# A tool that reads the file and writes the compressed bytes to standard output.
measure_stream() { # item tool cores command...
    local item=$1 tool=$2 cores=$3
    shift 3
    timed_run "$cores" "$@" < "$corpus/$item" > "$work/out"
    record "$item" "$tool" "$cores" "$(stat -c %s "$work/out")" $timed
}

# One of our methods through the driver, which prints the size.
measure_method() { # item method cores
    local item=$1 method=$2 cores=$3
    timed_run "$cores" "$build/compress_driver" file "$method" "$corpus/$item" > "$work/driver"
    record "$item" "m$method" "$cores" "$(cut -d' ' -f1 < "$work/driver")" $timed
}

for item in $files; do
    record "$item" original all "$(stat -c %s "$corpus/$item")" 0 0 0
    measure_stream "$item" gzip-9 all gzip -9 -c
    measure_stream "$item" gzip-6 all gzip -6 -c
    measure_stream "$item" libdeflate-12 all libdeflate-gzip -12 -c
    for method in 1 2 3; do
        measure_method "$item" $method all
        measure_method "$item" $method 2
    done
    measure_method "$item" 3 1
    measure_stream "$item" gzip-6 1 gzip -6 -c
done

# The folders: zip's archive against vadido-pack's, both whole programs,
# on all cores and on two; and the size the driver counts for our entries.
for folder in $folders; do
    record "$folder/" original all "$(find "$corpus/$folder" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')" 0 0 0
    for cores in all 2; do
        rm -f "$work/folder.zip"
        (cd "$corpus" && timed_run $cores zip -q -9 -r "$work/folder.zip" "$folder" &&
            record "$folder/" zip-9 $cores "$(stat -c %s "$work/folder.zip")" $timed)
        for method in 1 2 3; do
            (cd "$corpus" && timed_run $cores "$build/pack/vadido-pack" -q --archive-only -m $method "$work/folder.zeb" "$folder" &&
                record "$folder/" "pack-m$method" $cores "$(stat -c %s "$work/folder.zeb")" $timed)
        done
    done
done

if [ "${VERIFY:-0}" = 1 ]; then
    for item in $files; do
        for method in 1 2 3; do
            (cd "$corpus" && "$build/pack/vadido-pack" -q -m $method "$work/sfx" "$item" &&
                "$work/sfx" -t -i > "$work/sfx.log" && grep -q "OK" "$work/sfx.log") ||
                { echo "VERIFY FAILED: $item method $method"; exit 1; }
        done
    done
    echo "verified: every file packs and tests OK with every method"
fi

# zopfli last, all files at once, each process timed on its own.
if [ "${ZOPFLI:-1}" != 0 ]; then
    for item in $files; do
        (/usr/bin/time -f '%e %U %S %M' -o "$work/$item.zopfli.time" zopfli ${ZOPFLI_ARGS:-} -c "$corpus/$item" > "$work/$item.zopfli") &
    done
    wait
    for item in $files; do
        read -r wall user sys peak < "$work/$item.zopfli.time"
        record "$item" "zopfli${ZOPFLI_ARGS:+ $ZOPFLI_ARGS}" all "$(stat -c %s "$work/$item.zopfli")" "$wall" \
            "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" "$peak"
    done
fi

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 "$repo/bench/compress/report.py" "$results" "$all_cores" "$load_before / $load_after" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')" \
    "$(head -c 16 < <(sha256sum < "$corpus/MANIFEST"))"
