#!/bin/sh
# Large files and many entries: the time and peak memory of packing,
# listing, testing and extracting (by the self-extractor, classic command
# line) a file of 1 to 8 GiB, of random bytes or a disk image (zeros with
# one block of 1 MiB of random bytes every 64 MiB, written sparse), and a
# folder of 1,000, 10,000 and 100,000 small files in one folder.  Prints
# one line per run: input, step, wall seconds, seconds per GiB or
# microseconds per entry, and peak resident memory (MiB, /usr/bin/time -v).
# Every input and its archive is removed once measured; a random file of
# N GiB takes 3 N GiB of disk while it is measured (file, archive, copy).
#
#   bench/large/run.sh [BUILD_DIR]      (default build; WORK_DIR=/tmp/...)
#   SIZES="1 2 4 8" KINDS="random image" COUNTS="1000 10000 100000"
#   METHOD=1 CORES=2-14
set -eu

build=${1:-build}
packer=$(realpath "$build/pack/vadido-pack")
module=$(realpath "$build/vadido-static")
unpack=$(realpath "$build/unpack/vadido-unpack")
work=${WORK_DIR:-$(mktemp -d /tmp/vadido-large.XXXXXX)}
sizes=${SIZES-"1 2 4 8"}
kinds=${KINDS-"random image"}
counts=${COUNTS-"1000 10000 100000"}
method=${METHOD:-1}
cores=${CORES:-2-14}
mkdir -p "$work"
cd "$work"

# Runs the command under /usr/bin/time; sets wall (s, from the clock in
# nanoseconds) and peak (MiB).
measure() {
    start=$(date +%s%N)
    taskset -c "$cores" /usr/bin/time -v -o time.txt "$@" > run.out 2>&1 || {
        echo "failed: $*" >&2; tail -5 run.out >&2; exit 1; }
    wall=$(echo "$start $(date +%s%N)" | awk '{ printf "%.3f", ($2 - $1) / 1e9 }')
    peak=$(awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }' time.txt)
}

report_size() { # input step GiB
    echo "$1 $2: ${wall} s, $(echo "$wall $3" | awk '{ printf "%.2f", $1 / $2 }') s/GiB, peak ${peak} MiB"
}

report_count() { # input step entries
    echo "$1 $2: ${wall} s, $(echo "$wall $3" | awk '{ printf "%.1f", $1 * 1000000 / $2 }') us/entry, peak ${peak} MiB"
}

make_file() { # kind GiB
    rm -rf in && mkdir in
    if [ "$1" = random ]; then
        head -c $(($2 << 30)) /dev/urandom > in/big.bin
    else
        truncate -s $(($2 << 30)) in/big.bin
        i=0
        while [ $i -lt $(($2 * 16)) ]; do
            head -c 1048576 /dev/urandom | dd of=in/big.bin bs=1M seek=$((i * 64)) conv=notrunc status=none
            i=$((i + 1))
        done
    fi
}

for kind in $kinds; do
    for size in $sizes; do
        make_file "$kind" "$size"
        measure "$packer" -q -m "$method" --module "$module" -C in big.run big.bin
        report_size "$kind-${size}GiB" pack "$size"
        measure ./big.run -t
        report_size "$kind-${size}GiB" test "$size"
        rm -rf out && mkdir out
        measure ./big.run -y -- out/
        report_size "$kind-${size}GiB" extract "$size"
        cmp in/big.bin out/big.bin
        rm -rf in out big.run
    done
done

for count in $counts; do
    rm -rf in && mkdir -p in/folder
    i=0
    while [ $i -lt "$count" ]; do
        echo "file $i of the many entries benchmark" > "in/folder/f$i.txt"
        i=$((i + 1))
    done
    measure "$packer" -q -m "$method" --module "$module" -C in many.run folder
    report_count "files-$count" pack "$count"
    measure ./many.run -l
    report_count "files-$count" list "$count"
    measure ./many.run -t
    report_count "files-$count" test "$count"
    rm -rf out && mkdir out
    measure ./many.run -y -- out/
    report_count "files-$count" extract "$count"
    measure "$unpack" --list many.run
    report_count "files-$count" unpack-list "$count"
    rm -rf in out many.run
done
rm -f time.txt run.out
