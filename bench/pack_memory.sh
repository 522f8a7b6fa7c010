#!/bin/sh
# Peak memory of vadido-pack on inputs at the format's size limit: a file
# of 2 GiB less one byte of random bytes, one of zeros, and a folder of
# 100,000 small files, at every method, on all the cores of the affinity
# mask and on two.  Prints one line per run: input, method, cores, peak
# resident memory (MiB, from /usr/bin/time -v), wall and CPU seconds, and
# whether the archive tests whole with the module (TEST=1).
#
#   bench/pack_memory.sh [BUILD_DIR]     (default build; WORK_DIR=/tmp/...)
#   METHODS="1 3" CORES="all 0,1" INPUTS="random zeros folder" to narrow it.
set -eu

build=${1:-build}
packer=$(realpath "$build/pack/vadido-pack")
work=${WORK_DIR:-$(mktemp -d /tmp/vadido-pack-memory.XXXXXX)}
methods=${METHODS:-"0 1 2 3"}
cores=${CORES:-"all 0,1"}
inputs=${INPUTS:-"random zeros folder"}
limit=2147483647 # the largest file an archive holds
mkdir -p "$work"
cd "$work"

make_inputs() {
    case " $inputs " in *" random "*)
        [ -s random.bin ] || head -c $limit /dev/urandom > random.bin ;;
    esac
    case " $inputs " in *" zeros "*)
        [ -s zeros.bin ] || head -c $limit /dev/zero > zeros.bin ;;
    esac
    case " $inputs " in *" folder "*)
        if [ ! -d folder ]; then
            # 100 folders of 1,000 files of a few hundred bytes each.
            mkdir folder
            seq 0 99 | while read -r d; do
                mkdir "folder/d$d"
                seq 0 999 | while read -r f; do
                    echo "file $d/$f of the folder benchmark, $((d * f)) $((f % 7))" > "folder/d$d/f$f.txt"
                done
            done
        fi ;;
    esac
}

path_of() {
    case $1 in random) echo random.bin ;; zeros) echo zeros.bin ;; folder) echo folder ;; esac
}

make_inputs
printf '%-7s %-6s %-5s %10s %9s %9s %s\n' input method cores peak_MiB wall_s cpu_s tested
for input in $inputs; do
    for method in $methods; do
        for c in $cores; do
            rm -f out.sfx
            if [ "$c" = all ]; then run=""; else run="taskset -c $c"; fi
            /usr/bin/time -v -o time.txt $run "$packer" -q -m "$method" out.sfx "$(path_of "$input")"
            peak_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.txt)
            wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt)
            user=$(sed -n 's/.*User time (seconds): //p' time.txt)
            sys=$(sed -n 's/.*System time (seconds): //p' time.txt)
            tested=-
            if [ "${TEST:-0}" = 1 ]; then
                if ./out.sfx -t > /dev/null 2>&1; then tested=ok; else tested=FAILED; fi
            fi
            printf '%-7s %-6s %-5s %10s %9s %9s %s\n' "$input" "$method" "$c" \
                "$(echo "$peak_kb" | awk '{printf "%.1f", $1 / 1024}')" "$wall" \
                "$(echo "$user $sys" | awk '{printf "%.1f", $1 + $2}')" "$tested"
        done
    done
done
rm -f out.sfx time.txt
[ -n "${WORK_DIR:-}" ] || rm -rf "$work"
