"""Formats the compression benchmark's results (item, tool, bytes, seconds)
as Markdown tables: sizes with ratios to gzip -9 (zip -9 -r for the folder),
times, and the totals over the single files."""
import collections
import sys

results, cores, cpu, manifest = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
size = collections.defaultdict(dict)
secs = collections.defaultdict(dict)
items, tools = [], []
for line in open(results):
    item, tool, nbytes, seconds = line.rstrip("\n").split("\t")
    if item not in items:
        items.append(item)
    if tool not in tools and tool != "original":
        tools.append(tool)
    size[item][tool] = int(nbytes)
    secs[item][tool] = float(seconds)

singles = [i for i in items if not i.endswith("/")]
folders = [i for i in items if i.endswith("/")]
zopfli = next(t for t in tools if t.startswith("zopfli"))
single_tools = ["gzip-9", "gzip-6", zopfli, "libdeflate-12", "m1", "m2", "m3"]
total = "total (single files)"
size[total] = {t: sum(size[i][t] for i in singles) for t in single_tools + ["original"]}
secs[total] = {t: sum(secs[i][t] for i in singles) for t in single_tools}

print(f"Machine: {cores} cores, {cpu}; corpus manifest {manifest}")
print()
print("Compressed size in bytes, and as a ratio to gzip -9 (single files) or zip -9 -r (folder):")
print()
print("| item | original | " + " | ".join(single_tools) + " |")
print("|---|---:|" + "---:|" * len(single_tools))
for i in singles + [total]:
    ref = size[i]["gzip-9"]
    cells = [f"{size[i][t]:,} ({size[i][t] / ref:.3f})" for t in single_tools]
    print(f"| {i} | {size[i]['original']:,} | " + " | ".join(cells) + " |")
folder_tools = ["zip-9", "m1", "m2", "m3"]
print()
print("| folder | files' bytes | " + " | ".join(folder_tools) + " |")
print("|---|---:|" + "---:|" * len(folder_tools))
for i in folders:
    ref = size[i]["zip-9"]
    cells = [f"{size[i][t]:,} ({size[i][t] / ref:.3f})" for t in folder_tools]
    print(f"| {i} | {size[i]['original']:,} | " + " | ".join(cells) + " |")
print()
print("Packing time in seconds (gzip, zopfli and libdeflate-gzip on one core; m1 to m3 on all cores):")
print()
print("| item | " + " | ".join(single_tools) + " |")
print("|---|" + "---:|" * len(single_tools))
for i in singles + [total]:
    print(f"| {i} | " + " | ".join(f"{secs[i][t]:.2f}" for t in single_tools) + " |")
for i in folders:
    print(f"| {i} (zip-9 / m1 / m2 / m3) | " + " / ".join(f"{secs[i][t]:.2f}" for t in folder_tools) + " |")
print()
t = total
print("Targets:")
print(f"- m1 smaller than gzip -9 on every single file: "
      f"{'yes' if all(size[i]['m1'] < size[i]['gzip-9'] for i in singles) else 'no'} "
      f"({', '.join(i + ' ' + format(size[i]['m1'] / size[i]['gzip-9'], '.3f') for i in singles)})")
print(f"- m1 total no larger than {zopfli}: {'yes' if size[t]['m1'] <= size[t][zopfli] else 'no'} "
      f"(m1/zopfli {size[t]['m1'] / size[t][zopfli]:.3f}; zopfli/gzip-9 {size[t][zopfli] / size[t]['gzip-9']:.3f})")
print(f"- m1 at least 5x as fast as {zopfli}: {'yes' if secs[t][zopfli] >= 5 * secs[t]['m1'] else 'no'} "
      f"({secs[t][zopfli] / max(secs[t]['m1'], 1e-9):.1f}x)")
for i in folders:
    print(f"- folder m1 at most 0.95 of zip -9 -r: {'yes' if size[i]['m1'] <= 0.95 * size[i]['zip-9'] else 'no'} "
          f"({size[i]['m1'] / size[i]['zip-9']:.3f})")
print(f"- m3 at least as fast as gzip -6: {'yes' if secs[t]['m3'] <= secs[t]['gzip-6'] else 'no'} "
      f"(total {secs[t]['m3']:.2f} s against {secs[t]['gzip-6']:.2f} s)")
