#!/bin/bash
# The compression benchmark: builds the corpus (make_corpus.sh), then
# compresses every corpus item with each of the library's methods and with
# gzip -9, gzip -6, zopfli and libdeflate-gzip -12 (single files) or zip -9 -r
# (the folder), and prints sizes, times and ratios measured in this run.
#
#   bench/compress/run.sh [CORPUS_DIR]
#
# Environment: BUILD_DIR (default build-bench in the repository),
# ZOPFLI_ARGS (default none, that is zopfli's own 15 iterations; for example
# --i1 for a quick run), VERIFY=1 to also pack each file with vadido-pack and
# test the self-extractor.  Our methods run one after another on all cores;
# the zopfli runs go last, one process per file at the same time, each timed
# on its own.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
corpus=${1:-$build/corpus}
work=$build/bench-work
files="cxx-headers.tar man-pages.roff cmake cc1plus words.txt doc-gz.bin"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target vadido_compressor -j8 > /dev/null
g++ -O2 -std=c++20 -I"$repo" "$repo/bench/compress/compress_driver.cpp" \
    "$build/pack/libvadido_compressor.a" "$build/pack/libvadido_writer.a" -lpthread -o "$build/compress_driver"
"$repo/bench/compress/make_corpus.sh" "$corpus"
rm -rf "$work"
mkdir -p "$work"
results=$work/results.tsv
: > "$results"

now_ns() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
record() { printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >> "$results"; }

# A tool that reads the file and writes the compressed bytes to standard output.
measure_stream() { # item tool command...
    local item=$1 tool=$2
    shift 2
    local start end
    start=$(now_ns)
    "$@" < "$corpus/$item" > "$work/out"
    end=$(now_ns)
    record "$item" "$tool" "$(stat -c %s "$work/out")" "$(seconds "$start" "$end")"
}

for item in $files; do
    record "$item" original "$(stat -c %s "$corpus/$item")" 0
    measure_stream "$item" gzip-9 gzip -9 -c
    measure_stream "$item" gzip-6 gzip -6 -c
    measure_stream "$item" libdeflate-12 libdeflate-gzip -12 -c
    for method in 1 2 3; do
        read -r size secs < <("$build/compress_driver" file $method "$corpus/$item")
        record "$item" m$method "$size" "$secs"
    done
done

# The folder, file by file: zip's archive against the archive our entries make.
(cd "$corpus" && start=$(now_ns) && zip -q -9 -r "$work/headers.zip" headers && end=$(now_ns) &&
    record headers/ zip-9 "$(stat -c %s "$work/headers.zip")" "$(seconds "$start" "$end")")
record headers/ original "$(find "$corpus/headers" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')" 0
for method in 1 2 3; do
    read -r size secs _ < <("$build/compress_driver" folder $method "$corpus/headers")
    record headers/ m$method "$size" "$secs"
done

if [ "${VERIFY:-0}" = 1 ]; then
    cmake --build "$build" --target vadido vadido-pack -j8 > /dev/null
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
for item in $files; do
    (start=$(now_ns); zopfli ${ZOPFLI_ARGS:-} -c "$corpus/$item" > "$work/$item.zopfli"; end=$(now_ns)
     echo "$(stat -c %s "$work/$item.zopfli") $(seconds "$start" "$end")" > "$work/$item.zopfli.result") &
done
wait
for item in $files; do
    read -r size secs < "$work/$item.zopfli.result"
    record "$item" "zopfli${ZOPFLI_ARGS:+ $ZOPFLI_ARGS}" "$size" "$secs"
done

python3 "$repo/bench/compress/report.py" "$results" "$(nproc)" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')" \
    "$(head -c 16 < <(sha256sum < "$corpus/MANIFEST"))"
