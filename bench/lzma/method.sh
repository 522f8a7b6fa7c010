#!/bin/bash
# Method 14 beside xz, on the benchmark corpus (bench/compress/make_corpus.sh):
#
#   sizes     each single file packed with vadido-pack -m 14 (its archive
#             without the module and the digest trailer) against xz -9e;
#             each folder against tar --sort=name -c DIR | xz -9e, with the
#             archive's header bytes (everything but the entry data) apart
#   packing   processor seconds of vadido-pack -m 14 against xz -9e -T1 on
#             the same bytes (the tar for a folder), and the wall time of
#             the packer on every core of CORES against xz -9e -T0
#   t, x      the self-extractor's t and x (the static module, without the
#             digest check) against xz -dc -T1, on one core
#   memory    the largest resident set of t and of the packer (KiB)
#
# Each timing is the least of RUNS runs (default 3) in turns.
#
#   bench/lzma/method.sh [CORPUS_DIR]
# Environment: BUILD_DIR (default build), RUNS, CORE (default 14) for the
# one-core runs, CORES (default 2-14), ITEMS (default: every item).
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
corpus=${1:-$repo/build-bench/corpus}
work=$(mktemp -d "${TMPDIR:-/tmp}/vadido-lzma-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
runs=${RUNS:-3}
core=${CORE:-14}
cores=${CORES:-2-14}
items=${ITEMS:-"cxx-headers.tar man-pages.roff cmake cc1plus words.txt doc-gz.bin headers small"}
pack=$build/pack/vadido-pack
unpack=$build/unpack/vadido-unpack

[ -f "$corpus/MANIFEST" ] || "$repo/bench/compress/make_corpus.sh" "$corpus" > /dev/null

# The least of $runs runs of a command: "cpu wall maxrss" (seconds, KiB).
least() {
    local best="" run line
    for ((run = 0; run < runs; run++)); do
        line=$(/usr/bin/time -f '%U %S %e %M' "$@" 2>&1 > /dev/null | tail -1)
        line=$(awk '{ printf "%.3f %.3f %d", $1 + $2, $3, $4 }' <<< "$line")
        if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
            best=$line
        fi
    done
    echo "$best"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg); one core: $core; all cores: $cores; least of $runs runs"
printf '%-16s %11s %11s %11s %8s %7s | %7s %7s %5s %7s %7s | %6s %6s %6s %5s | %7s %7s\n' \
    item bytes vadido xz+hdr headers ratio pack-s xz-s cpu× wall-s xzT0-s t-s xz-d-s x-s x/t t-KiB pack-KiB
for item in $items; do
    input=$corpus/$item
    if [ -d "$input" ]; then
        tar --sort=name -C "$corpus" -cf "$work/$item.tar" "$item"
        plain=$work/$item.tar
        bytes=$(find "$input" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
    else
        plain=$input
        bytes=$(stat -c %s "$input")
    fi
    xz -9e -T1 -c "$plain" > "$work/$item.xz"
    xz_size=$(stat -c %s "$work/$item.xz")

    # Sizes: the bare archive, and its headers (all that is not entry data).
    (cd "$corpus" && "$pack" -q -m 14 --archive-only --no-digest "$work/$item.zeb" "$item")
    archive=$(stat -c %s "$work/$item.zeb")
    packed=$("$unpack" --archive-only --info "$work/$item.zeb" | awk '/ packed bytes$/ { print $(NF - 2) }')
    headers=$((archive - packed))
    ratio=$(awk -v a="$archive" -v b="$((xz_size + headers))" 'BEGIN { printf "%.3f", a / b }')

    # Packing: one core against xz -9e -T1, every core against xz -T0.
    read -r pack_cpu _ pack_rss < <(least taskset -c "$core" sh -c \
        "cd '$corpus' && '$pack' -q -m 14 --archive-only --no-digest '$work/p.zeb' '$item'")
    read -r xz_cpu _ _ < <(least taskset -c "$core" xz -9e -T1 -c "$plain")
    read -r _ pack_wall _ < <(least taskset -c "$cores" sh -c \
        "cd '$corpus' && '$pack' -q -m 14 --archive-only --no-digest '$work/p.zeb' '$item'")
    read -r _ xz_wall _ < <(least taskset -c "$cores" xz -9e -T0 -c "$plain")
    cpu_ratio=$(awk -v a="$pack_cpu" -v b="$xz_cpu" 'BEGIN { printf "%.2f", a / b }')

    # t and x of the self-extractor (static module, no digest) on one core.
    (cd "$corpus" && "$pack" -q -m 14 --no-digest "$work/$item.sfx" "$item")
    mkdir -p "$work/out"
    read -r t_cpu _ t_rss < <(least taskset -c "$core" "$work/$item.sfx" -t)
    read -r xzd_cpu _ _ < <(least taskset -c "$core" xz -dc -T1 "$work/$item.xz")
    read -r x_cpu _ _ < <(least taskset -c "$core" sh -c "rm -rf '$work/out' && mkdir '$work/out' &&
        cd '$work/out' && '$work/$item.sfx' -x -y")
    x_ratio=$(awk -v a="$x_cpu" -v b="$t_cpu" 'BEGIN { printf "%.2f", a / b }')

    printf '%-16s %11s %11s %11s %8s %7s | %7s %7s %5s %7s %7s | %6s %6s %6s %5s | %7s %7s\n' \
        "$item" "$bytes" "$archive" "$((xz_size + headers))" "$headers" "$ratio" "$pack_cpu" "$xz_cpu" \
        "$cpu_ratio" "$pack_wall" "$xz_wall" "$t_cpu" "$xzd_cpu" "$x_cpu" "$x_ratio" "$t_rss" "$pack_rss"
    rm -f "$work/$item.zeb" "$work/$item.sfx" "$work/p.zeb" "$work/$item.tar"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
