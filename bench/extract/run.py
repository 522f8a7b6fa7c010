#!/usr/bin/env python3
"""Extraction speed of the module next to other decompressors.

For every single file of the corpus (bench/compress/make_corpus.sh) this
packs a self-extractor with vadido-pack (method 1, the static module when it
was built), then measures in the same run:

  vadido t    the self-extractor testing its entry (decode + CRC, no output)
  vadido x    extracting it into a folder on tmpfs (/dev/shm) or, where there
              is none, the system's temporary folder
  gzip -d     gzip -dc of a gzip -9 file to /dev/null
  libdeflate  libdeflate-gunzip -c of the same file to /dev/null
  unzip       unzip -p of a zip -9 archive of the file to /dev/null
  cat         cat of the original bytes to /dev/null (the floor)

Beside the corpus, literals.bin (made by the script, 8 MiB, the same bytes
in every run) is measured: data that both gzip and the packer code as
literals only, which tells the decoders' cost per literal apart from the
stored blocks that gzip keeps for doc-gz.bin.  It takes no part in the
goal's checks.

Each command runs REPEAT times (default 7), the runs of all commands taken
in turns so that a change of the machine's load touches them alike.  For
each command the fastest wall time and, apart from it, the least processor
time (user + system, from wait4) count; the ratios are of processor time,
which a busy machine disturbs much less than wall time.  MB/s are of
original data (10^6 bytes) by wall time.  Peak resident memory is the
larger of one run of t and one of x under /usr/bin/time -v.

"write ms" is the least wall time of writing the original bytes into a new
file beside x's output in blocks of 26,624 bytes (the module's output
block): what the kernel alone takes of x.

--baseline MODULE measures a second module (an older build, or the
ordinary module beside the static one) on the same archives beside the
first: its t and x ("t base", "x base"), its x/t, and the ratios of its
processor time to the first module's ("t base/t", "x base/x", above 1
where the first is faster).

Goal 5 of the extraction work is checked at the end: t at least as fast as
libdeflate-gunzip on every file but doc-gz.bin, at least 0.75 of it on
doc-gz.bin (precompressed data), x at most 1.10 times t on the largest
file, peak memory under 2 MiB.  The table goes to standard output and, with
--readme, replaces the extraction section of bench/README.md.

  bench/extract/run.py [--build build] [--corpus bench-corpus] [--repeat 7]
                       [--baseline MODULE] [--readme]
"""

import argparse
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SECTION_START = "<!-- extraction benchmark: start -->"
SECTION_END = "<!-- extraction benchmark: end -->"

# The goal's bounds.
PRECOMPRESSED = "doc-gz.bin"        # data that gzip keeps mostly as stored blocks
HUFFMAN_RATIO = 1.00                # t/libdeflate at least, every other file
PRECOMPRESSED_RATIO = 0.75          # t/libdeflate at least, on PRECOMPRESSED
X_OVER_T = 1.10                     # x/t at most, on the largest file
PEAK_KIB = 2048                     # peak resident memory below
OUTPUT_BLOCK = 26624                # bytes the module hands to each write
LITERALS = "literals.bin"           # made by make_literals, not part of the corpus
LITERALS_SIZE = 8 * 1024 * 1024
LITERALS_SEED = 14


def run_quiet(command, cwd=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def peak_rss_kib(command, before=None):
    """Peak resident memory of one run, from /usr/bin/time -v: a child of
    this script would count the memory of the script it was forked from."""
    if before:
        before()
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(match.group(1)) if match else -1


class Measure:
    """The best wall time and the least processor time of the runs of one
    command."""

    def __init__(self, command, before=None):
        self.command = command
        self.before = before
        self.wall = None
        self.cpu = None

    def run_once(self):
        if self.before:
            self.before()
        start = time.perf_counter()
        child = subprocess.Popen(self.command, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        if status != 0:
            sys.exit(f"failed ({status}): {' '.join(self.command)}")
        cpu = usage.ru_utime + usage.ru_stime
        self.wall = wall if self.wall is None else min(self.wall, wall)
        self.cpu = cpu if self.cpu is None else min(self.cpu, cpu)


def make_literals(folder):
    """LITERALS_SIZE bytes of a fixed pseudo-random sequence in which every
    byte value from 192 on stands for its low six bits: no repeats to find,
    about 7.6 bits of information per byte, so that both gzip and the packer
    code every byte as a literal of about 8 bits.  The comparison with
    doc-gz.bin tells the cost of those literals from the stored blocks that
    gzip keeps for precompressed data."""
    fold = bytes(value if value < 192 else value & 63 for value in range(256))
    data = random.Random(LITERALS_SEED).randbytes(LITERALS_SIZE).translate(fold)
    path = os.path.join(folder, LITERALS)
    with open(path, "wb") as out:
        out.write(data)
    return path


def write_floor(data, folder, repeat):
    """The least wall time of writing `data` into a new file in `folder` in
    blocks of the module's output size: the kernel's part of x, which no
    change of the module's own work removes."""
    path = os.path.join(folder, "write-floor")
    view = memoryview(data)
    best = None
    for _ in range(repeat):
        if os.path.exists(path):
            os.unlink(path)
        start = time.perf_counter()
        descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        for offset in range(0, len(data), OUTPUT_BLOCK):
            os.write(descriptor, view[offset:offset + OUTPUT_BLOCK])
        os.close(descriptor)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    os.unlink(path)
    return best


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def manifest_hash(corpus):
    with open(os.path.join(corpus, "MANIFEST"), "rb") as manifest:
        return hashlib.sha256(manifest.read()).hexdigest()[:16]


def pack(packer, module, folder, name, sfx):
    run_quiet([packer, "-q", "-m", "1", "--module", module, sfx, name], cwd=folder)


def verdict(met):
    return "met" if met else "not met"


def goal_lines(rows):
    """The goal's checks, one line each."""
    lines = []
    huffman = [(name, m) for name, _, m in rows if name not in (PRECOMPRESSED, LITERALS)]
    if huffman:
        worst_name, worst = min(huffman, key=lambda row: row[1]["t/libdeflate"])
        value = worst["t/libdeflate"]
        lines.append(f"- t/libdeflate at least {HUFFMAN_RATIO:.2f} on every Huffman-coded file: "
                     f"{verdict(value >= HUFFMAN_RATIO)} (lowest {value:.2f}, {worst_name})")
    for name, _, m in rows:
        if name == PRECOMPRESSED:
            value = m["t/libdeflate"]
            lines.append(f"- t/libdeflate at least {PRECOMPRESSED_RATIO:.2f} on {name}: "
                         f"{verdict(value >= PRECOMPRESSED_RATIO)} ({value:.2f})")
    corpus_rows = [row for row in rows if row[0] != LITERALS]
    if corpus_rows:
        name, _, m = max(corpus_rows, key=lambda row: row[1])
        value = m["x/t"]
        lines.append(f"- x/t at most {X_OVER_T:.2f} on the largest file: "
                     f"{verdict(value <= X_OVER_T)} ({value:.2f}, {name})")
        peak = max(m["peak"] for _, _, m in rows)
        lines.append(f"- peak memory under {PEAK_KIB} KiB: {verdict(peak < PEAK_KIB)} (largest {peak} KiB)")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "bench-corpus"))
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--baseline", help="a second module measured beside the first")
    parser.add_argument("--readme", action="store_true")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    corpus = os.path.abspath(args.corpus)
    packer = os.path.join(build, "pack", "vadido-pack")
    module = os.path.join(build, "vadido-static")
    if not os.path.exists(module):
        module = os.path.join(build, "vadido")
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    if not os.path.exists(os.path.join(corpus, "MANIFEST")):
        run_quiet(["bash", os.path.join(ROOT, "bench", "compress", "make_corpus.sh"), corpus])
    for tool in ("gzip", "libdeflate-gunzip", "zip", "unzip", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit(f"missing {tool}: apt-get install gzip libdeflate-tools zip unzip time")

    shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="vadido-extract-bench-")
    out_base = tempfile.mkdtemp(prefix="vadido-x-", dir=shm)
    files = sorted(os.path.join(corpus, name) for name in os.listdir(corpus)
                   if os.path.isfile(os.path.join(corpus, name)) and name != "MANIFEST")
    files.append(make_literals(work))
    rows = []
    try:
        for original in files:
            name = os.path.basename(original)
            size = os.path.getsize(original)
            folder = os.path.join(work, name + ".d")
            os.makedirs(folder)
            shutil.copy2(original, os.path.join(folder, name))
            sfx = os.path.join(work, name + ".sfx")
            pack(packer, module, folder, name, sfx)
            gz = os.path.join(work, name + ".gz")
            with open(gz, "wb") as out:
                subprocess.run(["gzip", "-9", "-c", original], stdout=out, check=True)
            archive_zip = os.path.join(work, name + ".zip")
            run_quiet(["zip", "-9", "-q", archive_zip, name], cwd=folder)
            target = os.path.join(out_base, name)

            def clear_target():
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(target)

            measures = {
                "t": Measure([sfx, "-t"]),
                "x": Measure([sfx, "-x", "-y", "--", target + "/"], before=clear_target),
                "gzip -d": Measure(["gzip", "-d", "-c", gz]),
                "libdeflate": Measure(["libdeflate-gunzip", "-c", gz]),
                "unzip": Measure(["unzip", "-p", archive_zip]),
                "cat": Measure(["cat", original]),
            }
            if baseline:
                old_sfx = os.path.join(work, name + ".baseline.sfx")
                pack(packer, baseline, folder, name, old_sfx)
                measures["t base"] = Measure([old_sfx, "-t"])
                measures["x base"] = Measure([old_sfx, "-x", "-y", "--", target + "/"],
                                               before=clear_target)
            for _ in range(args.repeat):
                for measure in measures.values():
                    measure.run_once()
            cpu = {tool: measures[tool].cpu for tool in measures}
            figures = {
                "speed": {tool: size / measures[tool].wall / 1e6 for tool in measures},
                "t/libdeflate": cpu["libdeflate"] / cpu["t"],
                "t/gzip -d": cpu["gzip -d"] / cpu["t"],
                "t/unzip": cpu["unzip"] / cpu["t"],
                "x/t": cpu["x"] / cpu["t"],
                "peak": max(peak_rss_kib(measures[tool].command, measures[tool].before)
                            for tool in ("t", "x")),
            }
            if baseline:
                figures["t base/t"] = cpu["t base"] / cpu["t"]
                figures["x base/x"] = cpu["x base"] / cpu["x"]
                figures["x/t base"] = cpu["x base"] / cpu["t base"]
            with open(original, "rb") as source:
                floor = write_floor(source.read(), out_base, args.repeat)
            figures["x-t ms"] = (measures["x"].wall - measures["t"].wall) * 1000
            figures["write ms"] = floor * 1000
            rows.append((name, size, figures))
            shutil.rmtree(folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(out_base, ignore_errors=True)

    tools = ["t", "x", "gzip -d", "libdeflate", "unzip", "cat"]
    ratios = ["t/libdeflate", "t/gzip -d", "t/unzip", "x/t"]
    if baseline:
        tools += ["t base", "x base"]
        ratios += ["x/t base", "t base/t", "x base/x"]
    load = os.getloadavg()[0]
    lines = []
    lines.append(f"Machine: {os.cpu_count()} cores, {cpu_model()}, load average {load:.1f} at the end; "
                 f"corpus manifest {manifest_hash(corpus)}; "
                 f"module {os.path.basename(module)} of {os.path.getsize(module)} bytes"
                 + (f", baseline {os.path.basename(baseline)} of {os.path.getsize(baseline)} bytes"
                    if baseline else "")
                 + f"; x writes to {'tmpfs (/dev/shm)' if shm else 'the temporary folder'}; "
                 f"{args.repeat} runs of each command, taken in turns.")
    lines.append("")
    lines.append("MB/s of original data (10^6 bytes per second, fastest wall time); ratios of "
                 "processor time (user + system, the least of the runs), above 1 where the "
                 "module is faster; x/t is the time of x over that of t; x-t ms is the wall "
                 "time x takes beyond t, write ms the least wall time of writing the same bytes "
                 f"to a new file there in blocks of {OUTPUT_BLOCK} bytes; peak RSS of t and x:")
    lines.append("")
    lines.append("| file | MB | " + " | ".join(tools) + " | " + " | ".join(ratios) +
                 " | x-t ms | write ms | peak RSS KiB |")
    lines.append("|---" * (len(tools) + len(ratios) + 5) + "|")
    for name, size, figures in rows:
        lines.append(f"| {name} | {size / 1e6:.1f} | " +
                     " | ".join(f"{figures['speed'][tool]:.0f}" for tool in tools) + " | " +
                     " | ".join(f"{figures[ratio]:.2f}" for ratio in ratios) +
                     f" | {figures['x-t ms']:.1f} | {figures['write ms']:.1f} | {figures['peak']} |")
    lines.append("")
    lines.append("Goal:")
    lines.append("")
    lines.extend(goal_lines(rows))
    table = "\n".join(lines)
    print(table)
    if args.readme:
        readme = os.path.join(ROOT, "bench", "README.md")
        text = open(readme).read() if os.path.exists(readme) else "# Benchmarks\n"
        section = f"{SECTION_START}\n{table}\n{SECTION_END}"
        if SECTION_START in text:
            text = re.sub(re.escape(SECTION_START) + ".*?" + re.escape(SECTION_END),
                          lambda _: section, text, flags=re.S)
        else:
            text = text.rstrip() + "\n\n## Extraction speed\n\n`bench/extract/run.py`\n\n" + section + "\n"
        with open(readme, "w") as out:
            out.write(text)


if __name__ == "__main__":
    main()
