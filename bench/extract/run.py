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

Each command runs REPEAT times (default 5); the fastest wall time counts.
MB/s are of original data (10^6 bytes).  The module's peak resident memory
comes from /usr/bin/time -v.  The table goes to standard output and, with
--readme, replaces the extraction section of bench/README.md.

  bench/extract/run.py [--build build] [--corpus bench-corpus] [--repeat 5] [--readme]
"""

import argparse
import os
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


def run_quiet(command, cwd=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def fastest(command, repeat, cwd=None, before=None):
    best = None
    for _ in range(repeat):
        if before:
            before()
        start = time.perf_counter()
        run_quiet(command, cwd=cwd)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def peak_rss_kib(command, cwd=None):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, cwd=cwd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True, check=True)
    match = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(match.group(1)) if match else -1


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "bench-corpus"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--readme", action="store_true")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    corpus = os.path.abspath(args.corpus)
    packer = os.path.join(build, "pack", "vadido-pack")
    module = os.path.join(build, "vadido-static")
    if not os.path.exists(module):
        module = os.path.join(build, "vadido")
    if not os.path.exists(os.path.join(corpus, "MANIFEST")):
        run_quiet(["bash", os.path.join(ROOT, "bench", "compress", "make_corpus.sh"), corpus])
    for tool in ("gzip", "libdeflate-gunzip", "zip", "unzip", "/usr/bin/time"):
        if shutil.which(tool) is None:
            sys.exit(f"missing {tool}: apt-get install gzip libdeflate-tools zip unzip time")

    files = sorted(name for name in os.listdir(corpus)
                   if os.path.isfile(os.path.join(corpus, name)) and name != "MANIFEST")
    shm = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    work = tempfile.mkdtemp(prefix="vadido-extract-bench-")
    out_base = tempfile.mkdtemp(prefix="vadido-x-", dir=shm)
    rows = []
    try:
        for name in files:
            original = os.path.join(corpus, name)
            size = os.path.getsize(original)
            folder = os.path.join(work, name + ".d")
            os.makedirs(folder)
            shutil.copy2(original, os.path.join(folder, name))
            sfx = os.path.join(work, name + ".sfx")
            run_quiet([packer, "-q", "-m", "1", "--module", module, sfx, name], cwd=folder)
            gz = os.path.join(work, name + ".gz")
            with open(gz, "wb") as out:
                subprocess.run(["gzip", "-9", "-c", original], stdout=out, check=True)
            archive_zip = os.path.join(work, name + ".zip")
            run_quiet(["zip", "-9", "-q", archive_zip, name], cwd=folder)
            target = os.path.join(out_base, name)

            def clear_target():
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(target)

            times = {
                "t": fastest([sfx, "-t"], args.repeat),
                "x": fastest([sfx, "-x", "-y", "--", target + "/"], args.repeat, before=clear_target),
                "gzip -d": fastest(["gzip", "-d", "-c", gz], args.repeat),
                "libdeflate": fastest(["libdeflate-gunzip", "-c", gz], args.repeat),
                "unzip": fastest(["unzip", "-p", archive_zip], args.repeat),
                "cat": fastest(["cat", original], args.repeat),
            }
            rss = peak_rss_kib([sfx, "-t"])
            rows.append((name, size, times, rss))
            shutil.rmtree(folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(out_base, ignore_errors=True)

    tools = ["t", "x", "gzip -d", "libdeflate", "unzip", "cat"]
    lines = []
    lines.append(f"Machine: {os.cpu_count()} cores, {cpu_model()}; "
                 f"module {os.path.basename(module)} of {os.path.getsize(module)} bytes; "
                 f"x writes to {'tmpfs (/dev/shm)' if shm else 'the temporary folder'}; "
                 f"best of {args.repeat} runs.")
    lines.append("")
    lines.append("MB/s of original data (10^6 bytes per second):")
    lines.append("")
    lines.append("| file | MB | " + " | ".join(tools) + " | t/libdeflate | t/gzip -d | t/unzip | x/t time | peak RSS KiB |")
    lines.append("|---" * (len(tools) + 7) + "|")
    for name, size, times, rss in rows:
        speed = {tool: size / times[tool] / 1e6 for tool in tools}
        lines.append(f"| {name} | {size / 1e6:.1f} | " +
                     " | ".join(f"{speed[tool]:.0f}" for tool in tools) +
                     f" | {speed['t'] / speed['libdeflate']:.2f} | {speed['t'] / speed['gzip -d']:.2f}"
                     f" | {speed['t'] / speed['unzip']:.2f} | {times['x'] / times['t']:.2f} | {rss} |")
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
