#!/bin/sh
# Wall time of vadido-pack -m 0 --no-digest (stored entries, no digest
# trailer) on a file of random bytes, beside dd writing the same number of
# bytes with fsync into the same folder: the packer reads its input, takes
# its CRC-32, writes the archive and syncs it, so the dd run is the floor
# it is measured against.  Each is run RUNS times in turns; prints every
# time and the ratio of the medians.  BEFORE=PACKER also times another
# packer (an earlier build) in the same turns.  Then times -m 0 with the
# digest trailer and -m 3 once each.
#
#   bench/pack_speed.sh [BUILD_DIR]   (default build; WORK_DIR=/tmp/...,
#                                      MIB=256, RUNS=5, BEFORE=)
set -eu

build=${1:-build}
packer=$(realpath "$build/pack/vadido-pack")
work=${WORK_DIR:-$(mktemp -d /tmp/vadido-pack-speed.XXXXXX)}
mib=${MIB:-256}
runs=${RUNS:-5}
mkdir -p "$work"
cd "$work"
[ -s random.bin ] && [ "$(stat -c %s random.bin)" -eq $((mib * 1048576)) ] ||
    head -c $((mib * 1048576)) /dev/urandom > random.bin
cat random.bin > /dev/null # in the page cache for every run

# Seconds of wall time of the command, to the millisecond.
seconds() {
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}

median() {
    tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

pack_times=""
before_times=""
dd_times=""
for run in $(seq "$runs"); do
    rm -f out.sfx copy.bin
    pack_times="$pack_times $(seconds "$packer" -q -m 0 --no-digest out.sfx random.bin)"
    rm -f out.sfx
    if [ -n "${BEFORE:-}" ]; then
        before_times="$before_times $(seconds "$BEFORE" -q -m 0 --no-digest out.sfx random.bin)"
        rm -f out.sfx
    fi
    dd_times="$dd_times $(seconds dd if=random.bin of=copy.bin bs=1M conv=fsync)"
    rm -f copy.bin
done
pack_median=$(echo $pack_times | median)
dd_median=$(echo $dd_times | median)
echo "load average $(cut -d' ' -f1-3 /proc/loadavg); input: $mib MiB of random bytes in $work"
echo "vadido-pack -m 0 --no-digest:$pack_times s (median $pack_median)"
[ -z "$before_times" ] || echo "before: $BEFORE:$before_times s (median $(echo $before_times | median))"
echo "dd bs=1M conv=fsync:$dd_times s (median $dd_median)"
echo "$pack_median $dd_median" | awk '{ printf "ratio of the medians: %.2f\n", $1 / $2 }'
echo "vadido-pack -m 0 (with the digest): $(seconds "$packer" -q -m 0 out.sfx random.bin) s"
echo "vadido-pack -m 3: $(seconds "$packer" -q -m 3 out.sfx random.bin) s"
rm -f out.sfx
