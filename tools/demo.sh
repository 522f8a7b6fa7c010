#!/bin/sh
# The demo: makes a small sample folder, packs it with vadido-pack into a
# self-extractor, runs that in a fresh folder (answering its question
# itself), lists it and shows what came out.
set -eu
build=$(cd "${1:-build}" && pwd)
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/sample/docs" "$demo/sample/notes" "$demo/out"

# The sample: a few text files in two folders, with fixed dates.
cat > "$demo/sample/readme.txt" <<'TEXT'
This is the VADIDO sample archive.
Every file in it was put there by the demo.
TEXT
cat > "$demo/sample/docs/usage.txt" <<'TEXT'
Run the self-extractor without arguments to extract everything,
or with -l to list, -t to test, -? for help.
TEXT
cat > "$demo/sample/docs/dates.txt" <<'TEXT'
Files keep their stored date and time.
TEXT
cat > "$demo/sample/notes/packing.txt" <<'TEXT'
This archive was made with:
  vadido-pack --comment ... --command-line -m sample.run sample
TEXT
find "$demo/sample" -exec touch -d '2026-12-01 09:30:00' {} +

# Packed with a fixed archive date, so that every demo gives the same file.
# The built-in command line -m makes the folders without asking.
(cd "$demo" && SOURCE_DATE_EPOCH=1796117400 "$build/pack/vadido-pack" \
    --comment "Welcome to the VADIDO demo.
This archive holds four small text files in two folders." \
    --command-line "-m" --text '*.txt' sample.run sample)

cd "$demo/out"
echo "--- running ../sample.run (answering y) ---"
printf 'y\n' | ../sample.run
echo "--- listing ../sample.run -l ---"
../sample.run -l
echo "--- files extracted into $demo/out ---"
find . -type f | sort
