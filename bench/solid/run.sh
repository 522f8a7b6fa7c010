#!/bin/bash
# Solid packing on the corpus's folders (bench/compress/make_corpus.sh):
# headers/ and small/, each packed whole by vadido-pack at methods 1 and 3,
# solid (the default) and with --no-solid, against
# `tar --sort=name -c DIR | gzip -9`.  For every archive: its bytes, the
# bytes of its headers (everything but the entries' data, which the format
# stores uncompressed: basic headers, Unix and group blocks, CRCs, the end
# marker), the entries' data alone, and the packer's wall and processor
# seconds; then the self-extractor's t and x of the whole archive (least
# processor seconds of REPEAT runs, x into a new folder on tmpfs).
#
#   bench/solid/run.sh [CORPUS_DIR]     (BUILD_DIR, REPEAT from the environment)
set -euo pipefail
export LC_ALL=C

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build-bench}
corpus=${1:-$build/corpus}
repeat=${REPEAT:-5}
scratch_root=/dev/shm
[ -d "$scratch_root" ] && [ -w "$scratch_root" ] || scratch_root=${TMPDIR:-/tmp}
work=$(mktemp -d "$scratch_root/vadido-solid.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -z "${BUILD_DIR:-}" ] || [ ! -x "$build/pack/vadido-pack" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build "$build" --target vadido vadido-static vadido-pack -j4 > /dev/null
fi
pack=$build/pack/vadido-pack
module=$build/vadido-static
[ -x "$module" ] || module=$build/vadido
[ -d "$corpus/headers" ] || "$repo/bench/compress/make_corpus.sh" "$corpus" > /dev/null

# The bytes of an archive's headers and of its entries' data: "HEADERS DATA".
header_bytes() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()[int(sys.argv[2]):]
at, entry_data, main = 0, 0, True
while True:
    size = struct.unpack_from("<H", data, at + 2)[0]
    at += 4
    if size == 0:
        break
    compressed = 0 if main else struct.unpack_from("<I", data, at + 12)[0]
    at += size + 4
    while True:
        extended = struct.unpack_from("<H", data, at)[0]
        at += 2
        if extended == 0:
            break
        at += extended + 4
    at += compressed
    entry_data += compressed
    main = False
print(at - entry_data, entry_data)
PY
}

# Wall and processor seconds of a command: "WALL CPU".
timed() {
    python3 -c '
import os, subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
_, status, usage = os.wait4(child.pid, 0)
if status != 0:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print("%.3f %.3f" % (time.monotonic() - start, usage.ru_utime + usage.ru_stime))' "$@"
}

least_cpu() { # folder command...
    local folder=$1 best=
    shift
    for ((i = 0; i < repeat; i++)); do
        rm -rf "$folder" && mkdir -p "$folder"
        local cpu
        cpu=$(cd "$folder" && timed "$@" | cut -d' ' -f2)
        best=$(python3 -c "import sys; a=sys.argv[1]; b=float(sys.argv[2]); print(b if a=='' or b<float(a) else a)" "$best" "$cpu")
    done
    echo "$best"
}

echo "machine: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "corpus: $(sha256sum "$corpus/MANIFEST" | cut -c1-16); module: $(basename "$module") of $(stat -c %s "$module") bytes"
printf '%-8s %-12s %10s %9s %10s %8s %8s %7s %7s %7s\n' folder archive bytes headers data 'wall s' 'cpu s' 'ratio' 't s' 'x s'
for folder in headers small; do
    tar_gz=$( (cd "$corpus" && tar --sort=name -c "$folder" | gzip -9) | wc -c)
    printf '%-8s %-12s %10d %9s %10s\n' "$folder" 'tar|gzip-9' "$tar_gz" - -
    for method in 1 3; do
        for kind in solid no-solid; do
            options=(-q --no-digest -m "$method")
            [ "$kind" = no-solid ] && options+=(--no-solid)
            archive=$work/$folder-$method-$kind.zeb
            times=$(cd "$corpus" && timed "$pack" "${options[@]}" --archive-only "$archive" "$folder")
            read -r headers entries <<< "$(header_bytes "$archive" 0)"
            bytes=$(stat -c %s "$archive")
            sfx=$work/$folder-$method-$kind.run
            (cd "$corpus" && "$pack" "${options[@]}" --module "$module" "$sfx" "$folder")
            t=$(least_cpu "$work/t" "$sfx" -t)
            x=$(least_cpu "$work/x" "$sfx" -y)
            ratio=$(python3 -c "print('%.3f' % ($bytes / ($tar_gz + $headers)))")
            printf '%-8s %-12s %10d %9d %10d %8s %8s %7s %7s %7s\n' "$folder" "m$method $kind" "$bytes" "$headers" \
                "$entries" $times "$ratio" "$t" "$x"
            diff -r "$corpus/$folder" "$work/x/$folder" > /dev/null || { echo "x of $sfx differs" >&2; exit 1; }
        done
    done
done
echo "ratio: the archive's bytes to tar|gzip-9 plus the archive's header bytes"
