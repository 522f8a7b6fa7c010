#!/bin/bash
# Packing data that does not compress: a file of random bytes, 2 GiB less
# one byte (the largest an archive holds), packed with vadido-pack at
# methods 0 to 3 without the digest trailer (--no-digest) and at method 3
# with it, beside zstd -3 -T0, pigz -6 and dd conv=fsync (the copy the
# packer's own output, synced, is measured against), on all cores and under
# `taskset -c 0,1`; its first 256 MiB packed with -m 0 --no-digest beside dd
# bs=1M conv=fsync; and the corpus's doc-gz.bin (already compressed files)
# on one core: the compressor at method 3 (compress_driver, the time of the
# compression alone) and vadido-pack -m 3 (with and without the digest)
# beside libdeflate-gzip -6 and zstd -3.  Every archive is tested with its
# self-extractor's -t once.
#
#   bench/compress/incompressible.sh [CORPUS_DIR]   (BUILD_DIR, REPEAT, RANDOM_FILE, PACK, JOBS
#                                                    from the environment)
#
# Wall and processor seconds are the best of REPEAT runs (default 3) of
# each command, taken in turns.  The random file is made once (RANDOM_FILE,
# default in the build folder) and kept; outputs go to the folder of it.
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
corpus=${1:-$build/corpus}
repeat=${REPEAT:-3}
random_file=${RANDOM_FILE:-$build/random-2GiB.bin}
work=$(dirname "$random_file")/incompressible-work
mkdir -p "$work"

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target vadido_compressor vadido-pack -j"${JOBS:-8}" > /dev/null
g++ -O2 -std=c++20 -I"$repo" "$repo/bench/compress/compress_driver.cpp" \
    "$build/pack/libvadido_compressor.a" "$build/pack/libvadido_writer.a" -llzma -lpthread -o "$build/compress_driver"
[ -f "$corpus/doc-gz.bin" ] || "$repo/bench/compress/make_corpus.sh" "$corpus" > /dev/null
[ -f "$random_file" ] && [ "$(stat -c %s "$random_file")" = 2147483647 ] ||
    head -c 2147483647 /dev/urandom > "$random_file"
head -c 268435456 "$random_file" > "$work/random-256MiB.bin"

# Best wall and processor seconds of a command over the repeats: "wall cpu".
# The output file is removed before each run, so that no run pays for
# dropping the last one's pages.
best_of() { # cores output command...
    local cores=$1 output=$2
    shift 2
    local pin=()
    [ "$cores" = all ] || pin=(taskset -c "$(seq -s, 0 $((cores - 1)))")
    for ((i = 0; i < repeat; i++)); do
        rm -f "$output"
        "${pin[@]}" /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" > /dev/null
        awk '{ printf "%s %.2f\n", $1, $2 + $3 }' "$work/time"
    done | sort -n | head -1
}

row() { # what cores output command...
    local what=$1 cores=$2
    shift 2
    read -r wall cpu <<< "$(best_of "$cores" "$@")"
    printf '%-34s %5s %8.2f %8.2f\n' "$what" "$cores" "$wall" "$cpu"
}

pack=${PACK:-$build/pack/vadido-pack} # PACK: another packer to measure (an earlier build)
echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "random file: $random_file; doc-gz.bin: $(sha256sum < "$corpus/doc-gz.bin" | cut -c1-16)"
printf '%-34s %5s %8s %8s\n' what cores 'wall s' 'cpu s'
for cores in all 2; do
    for method in 0 1 2 3; do
        row "vadido-pack -m $method --no-digest random" "$cores" "$work/random.sfx" \
            "$pack" -q -m "$method" --no-digest "$work/random.sfx" -C "$(dirname "$random_file")" "$(basename "$random_file")"
    done
    row "vadido-pack -m 3 random" "$cores" "$work/random.sfx" \
        "$pack" -q -m 3 "$work/random.sfx" -C "$(dirname "$random_file")" "$(basename "$random_file")"
    row "zstd -3 -T0 random" "$cores" "$work/random.zst" zstd -q -f -3 -T0 "$random_file" -o "$work/random.zst"
    row "pigz -6 random" "$cores" "$work/random.gz" sh -c 'pigz -6 -c "$1" > "$2"' - "$random_file" "$work/random.gz"
    row "dd bs=1M conv=fsync random" "$cores" "$work/random.copy" dd if="$random_file" of="$work/random.copy" bs=1M conv=fsync status=none
done
row "vadido-pack -m 0 --no-digest 256 MiB" all "$work/random-256.sfx" \
    "$pack" -q -m 0 --no-digest "$work/random-256.sfx" -C "$work" random-256MiB.bin
row "dd bs=1M conv=fsync 256 MiB" all "$work/random-256.copy" dd if="$work/random-256MiB.bin" of="$work/random-256.copy" bs=1M conv=fsync status=none
"$work/random-256.sfx" -t > /dev/null
"$work/random.sfx" -t > /dev/null
ls -l "$work/random.sfx" | awk '{ print "random.sfx: " $5 " bytes" }'
row "compressor m3 doc-gz.bin" 1 "" "$build/compress_driver" file 3 "$corpus/doc-gz.bin"
row "vadido-pack -m 3 --no-digest doc-gz.bin" 1 "$work/doc-gz.sfx" sh -c 'cd "$1" && "$2" -q -m 3 --no-digest "$3" doc-gz.bin' - \
    "$corpus" "$pack" "$work/doc-gz.sfx"
row "vadido-pack -m 3 doc-gz.bin" 1 "$work/doc-gz.sfx" sh -c 'cd "$1" && "$2" -q -m 3 "$3" doc-gz.bin' - "$corpus" "$pack" "$work/doc-gz.sfx"
row "libdeflate-gzip -6 doc-gz.bin" 1 "$work/doc-gz.gz" sh -c 'libdeflate-gzip -6 -c < "$1" > "$2"' - "$corpus/doc-gz.bin" "$work/doc-gz.gz"
row "zstd -3 doc-gz.bin" 1 "$work/doc-gz.zst" zstd -q -f -3 "$corpus/doc-gz.bin" -o "$work/doc-gz.zst"
"$work/doc-gz.sfx" -t > /dev/null
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$work/random.sfx" "$work/random.zst" "$work/random.gz" "$work/random.copy" "$work/random-256.sfx" \
    "$work/random-256.copy" "$work/random-256MiB.bin"
