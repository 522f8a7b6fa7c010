#!/bin/bash
# Builds the compression benchmark's corpus in DIR (default bench-corpus)
# from files every machine of this kind has, in sorted order with fixed
# modification times, and writes DIR/MANIFEST with the SHA-256 of every
# file, so that two runs can tell whether they measured the same bytes.
#
#   cxx-headers.tar  tar of the C++ standard library headers
#   man-pages.roff   20 MiB of English man pages as roff text
#   cmake, cc1plus   two large executables
#   words.txt        a sorted word list (the system's, or one made from the man text)
#   doc-gz.bin       8 MiB of already-compressed files from /usr/share/doc
#   headers/         a folder of about 2,000 small header files
#   small/           the same files cut to their first 1,024 bytes
set -euo pipefail
export LC_ALL=C

dir=${1:-bench-corpus}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
epoch=946684800 # 2000-01-01, the fixed modification time

tar --sort=name --mtime=@$epoch --owner=0 --group=0 --numeric-owner --format=gnu \
    -cf "$dir/cxx-headers.tar" -C /usr/include/c++ 12

find /usr/share/man/man[1-9] -name '*.gz' -type f | sort |
    while read -r page; do gzip -dc "$page"; done 2>/dev/null |
    head -c $((20 * 1024 * 1024)) > "$dir/man-pages.roff" || true

cp "$(readlink -f "$(command -v cmake)")" "$dir/cmake"
cp "$(readlink -f "$(g++ -print-prog-name=cc1plus)")" "$dir/cc1plus"

if [ -f /usr/share/dict/words ]; then
    sort -u /usr/share/dict/words > "$dir/words.txt"
else
    # Words and identifiers of the man text, made the same way on every
    # machine of this kind.
    tr -cs 'A-Za-z0-9_' '\n' < "$dir/man-pages.roff" | grep -E '^[A-Za-z][A-Za-z0-9_]+$' | sort -u |
        head -c $((512 * 1024)) | sed '$d' > "$dir/words.txt" || true
fi

find /usr/share/doc -name '*.gz' -type f | sort | xargs cat 2>/dev/null | head -c $((8 * 1024 * 1024)) > "$dir/doc-gz.bin" || true

# Small headers: every second .h file of at most 8 KiB under /usr/include
# (outside the C++ library), in sorted order, at most 2,000.
rm -rf "$dir/headers"
mkdir -p "$dir/headers"
(cd /usr/include && find . -path ./c++ -prune -o -name '*.h' -type f -size -8193c -print | sort |
    awk 'NR % 2 == 1 && ++n <= 2000' | xargs -d '\n' cp --parents -t "$dir/headers")
find "$dir/headers" -exec touch -h -d @$epoch {} +
rm -rf "$dir/small"
(cd "$dir/headers" && find . -type d | sort | (cd "$dir" && mkdir -p small && cd small && xargs -d '\n' mkdir -p) &&
    find . -type f | sort | while read -r file; do head -c 1024 "$file" > "$dir/small/$file"; done)
find "$dir/small" -exec touch -h -d @$epoch {} +
touch -d @$epoch "$dir"/*.tar "$dir"/*.roff "$dir"/cmake "$dir"/cc1plus "$dir"/words.txt "$dir"/doc-gz.bin

(cd "$dir" && find . -type f ! -name MANIFEST | sort | xargs sha256sum > MANIFEST)
echo "corpus in $dir: $(wc -l < "$dir/MANIFEST") files, manifest $(sha256sum < "$dir/MANIFEST" | cut -c1-16)"
