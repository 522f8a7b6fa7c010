"""Formats the compression benchmark's results (item, tool, cores, bytes,
wall seconds, processor seconds, peak KiB) as Markdown tables: sizes with
ratios, times and peak memory on all cores, two cores and one, the folders
against zip -9 -r, and the performance goals with their ratios."""
import collections
import sys

results, cores, load, cpu, manifest = sys.argv[1:6]

# Method 1's total over the single files before its parse was made cheaper
# (the sizes of the goal "no larger than today's method 1").
M1_BEFORE = 29_622_658

Run = collections.namedtuple("Run", "size wall cpu peak")
runs = {}  # (item, tool, cores) -> Run
items, tools = [], []
for line in open(results):
    item, tool, where, nbytes, wall, proc, peak = line.rstrip("\n").split("\t")
    if item not in items:
        items.append(item)
    if tool not in tools and tool != "original":
        tools.append(tool)
    runs[(item, tool, where)] = Run(int(nbytes), float(wall), float(proc), int(peak))

singles = [i for i in items if not i.endswith("/")]
folders = [i for i in items if i.endswith("/")]
zopfli = next((t for t in tools if t.startswith("zopfli")), None)
single_tools = ["gzip-9", "gzip-6"] + ([zopfli] if zopfli else []) + ["libdeflate-12", "m1", "m2", "m3"]
folder_tools = ["zip-9", "pack-m1", "pack-m2", "pack-m3"]
TOTAL = "total (single files)"


def get(item, tool, where="all"):
    if item == TOTAL:
        parts = [runs[(i, tool, where)] for i in singles]
        return Run(sum(p.size for p in parts), sum(p.wall for p in parts), sum(p.cpu for p in parts),
                   max(p.peak for p in parts))
    return runs[(item, tool, where)]


def yes(ok):
    return "yes" if ok else "no"


print(f"Machine: {cores} cores (`nproc`), {cpu}; load average at the start and the end {load}; "
      f"corpus manifest {manifest}.")
print()
print("Compressed size in bytes, and as a ratio to gzip -9:")
print()
print("| item | original | " + " | ".join(single_tools) + " |")
print("|---|---:|" + "---:|" * len(single_tools))
for i in singles + [TOTAL]:
    ref = get(i, "gzip-9").size
    cells = [f"{get(i, t).size:,} ({get(i, t).size / ref:.3f})" for t in single_tools]
    print(f"| {i} | {get(i, 'original').size:,} | " + " | ".join(cells) + " |")
print()
print("Seconds on all cores, wall / processor (user + system), and peak memory in MiB "
      "(gzip, zopfli and libdeflate-gzip use one core; m1 to m3 parse 512 KiB chunks in parallel):")
print()
print("| item | " + " | ".join(single_tools) + " |")
print("|---|" + "---:|" * len(single_tools))
for i in singles + [TOTAL]:
    print(f"| {i} | " + " | ".join(f"{get(i, t).wall:.2f} / {get(i, t).cpu:.2f}" for t in single_tools) + " |")
print("| peak MiB | " + " | ".join(f"{get(TOTAL, t).peak / 1024:.0f}" for t in single_tools) + " |")
print()
print("Wall seconds on two cores (`taskset -c 0,1`; gzip -9 and libdeflate-gzip run on one core in any case) "
      "and on one (`taskset -c 0`):")
print()
print("| item | gzip-9 | libdeflate-12 | m1, 2 cores | m2, 2 cores | m3, 2 cores | gzip-6, 1 core | m3, 1 core |")
print("|---|---:|---:|---:|---:|---:|---:|---:|")
for i in singles + [TOTAL]:
    cells = [get(i, "gzip-9").wall, get(i, "libdeflate-12").wall, get(i, "m1", "2").wall, get(i, "m2", "2").wall,
             get(i, "m3", "2").wall, get(i, "gzip-6", "1").wall, get(i, "m3", "1").wall]
    print(f"| {i} | " + " | ".join(f"{c:.2f}" for c in cells) + " |")
print()
print("Folders, packed whole (zip -9 -r against vadido-pack --archive-only -m N): archive bytes (ratio to zip), "
      "and wall seconds on all cores / on two:")
print()
print("| folder | files' bytes | " + " | ".join(folder_tools) + " |")
print("|---|---:|" + "---:|" * len(folder_tools))
for i in folders:
    ref = get(i, "zip-9").size
    cells = [f"{get(i, t).size:,} ({get(i, t).size / ref:.3f}); {get(i, t).wall:.2f} / {get(i, t, '2').wall:.2f} s"
             for t in folder_tools]
    print(f"| {i} | {get(i, 'original').size:,} | " + " | ".join(cells) + " |")
print()

t = TOTAL
m1, lib, gz9, gz6 = get(t, "m1"), get(t, "libdeflate-12"), get(t, "gzip-9"), get(t, "gzip-6")
m1_two, m2, m3_one, gz6_one = get(t, "m1", "2"), get(t, "m2"), get(t, "m3", "1"), get(t, "gzip-6", "1")
m3 = get(t, "m3")
doc = "doc-gz.bin"
print("Goals:")
print()
print("| goal | figures | met? |")
print("|---|---|---|")
print(f"| m1 processor time at most libdeflate-gzip -12's | {m1.cpu:.2f} s against {lib.cpu:.2f} s "
      f"({m1.cpu / lib.cpu:.2f}) | {yes(m1.cpu <= lib.cpu)} |")
print(f"| m1 no larger than before ({M1_BEFORE:,}) | {m1.size:,} ({m1.size / M1_BEFORE:.5f}) | "
      f"{yes(m1.size <= M1_BEFORE)} |")
print(f"| m1 on two cores at most gzip -9's wall time | {m1_two.wall:.2f} s against {gz9.wall:.2f} s "
      f"({m1_two.wall / gz9.wall:.2f}) | {yes(m1_two.wall <= gz9.wall)} |")
d1, d2, dg = get(doc, "m1"), get(doc, "m1", "2"), get(doc, "gzip-9")
print(f"| m1 on {doc} at most twice gzip -9's time | all cores {d1.wall:.2f} s, two cores {d2.wall:.2f} s, "
      f"processor {d1.cpu:.2f} s, against {dg.wall:.2f} s ({max(d1.wall, d2.wall) / dg.wall:.2f}) | "
      f"{yes(max(d1.wall, d2.wall) <= 2 * dg.wall)} |")
for i in folders:
    zips = [get(i, "zip-9", w).wall for w in ("all", "2")]
    worst = max(get(i, f"pack-m{m}", w).wall / get(i, "zip-9", w).wall for m in (1, 2, 3) for w in ("all", "2"))
    ok = all(get(i, f"pack-m{m}", w).wall <= get(i, "zip-9", w).wall for m in (1, 2, 3) for w in ("all", "2"))
    print(f"| every method packs {i} in no more wall time than zip -9 -r (all cores, two) | zip {zips[0]:.2f} / "
          f"{zips[1]:.2f} s; slowest method at {worst:.2f} of zip | {yes(ok)} |")
print(f"| m2 smaller than gzip -6 in total | {m2.size:,} against {gz6.size:,} ({m2.size / gz6.size:.4f}) | "
      f"{yes(m2.size < gz6.size)} |")
print(f"| m2 processor time at most gzip -6's | {m2.cpu:.2f} s against {gz6.cpu:.2f} s ({m2.cpu / gz6.cpu:.2f}) | "
      f"{yes(m2.cpu <= gz6.cpu)} |")
print(f"| m3 on one core at least twice as fast as gzip -6 | {m3_one.wall:.2f} s against {gz6_one.wall:.2f} s "
      f"({gz6_one.wall / m3_one.wall:.2f} times) | {yes(2 * m3_one.wall <= gz6_one.wall)} |")
print(f"| m3 at most 1.05 of gzip -6's size | {m3.size:,} against {gz6.size:,} ({m3.size / gz6.size:.4f}) | "
      f"{yes(m3.size <= 1.05 * gz6.size)} |")
