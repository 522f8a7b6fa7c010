#!/bin/sh
# The demo: makes the sample self-extractor from the built module and runs
# it in a fresh folder, answering its question itself.
set -eu
build=${1:-build}
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$build/pack/vadido-sample" "$build/vadido" "$demo/sample"
cd "$demo"
echo "--- running ./sample (answering y) ---"
printf 'y\n' | ./sample
echo "--- listing ./sample -l ---"
./sample -l
echo "--- files extracted into $demo ---"
find . -type f ! -name sample | sort
