#!/usr/bin/env bash
# Whether mlp-map's figures are the memory's steady state and not its schedule's: the same
# cells measured in runs of the default length and in runs twenty times as long, alternating
# in one session, and K = 1 beside one long walk of the buffer's cycle. Prints medians and
# spreads over the pairs. Not part of the tests: the figures depend on the machine.
#
#   benchmarks/map_steady.sh [OUT_DIR] [PAIRS] [PARTS]
# PARTS, separated by commas (default all of them):
#   length  every size from 16K to 1G, K = 1 and 32, 4 KiB pages: a run with default
#           settings, then one with --sample-ms 20 (16 to 32 times the steps), PAIRS times
#   walk    256M and 1G, K = 1: a cell with default settings, then one walk of 10 s or more
#   pages   256M and 1G, K = 1, both page sizes in one run, PAIRS runs
#   levels  walks of 20,000,000 steps at every size from 16K to 1G (one, or as many as 1 s
#           holds), for the levels
# The rounds of each run are given RUN_BUDGET seconds (default 20) rather than the default
# budget, so that the pairs fit in a session; that changes how many samples a cell gets, not
# how each is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/map-steady}
pairs=${2:-7}
parts=${3:-length,walk,pages,levels}
budget=${RUN_BUDGET:-20}
mkdir -p "$out"

scripts/install-deps build report
cmake --preset linux-programs >/dev/null
cmake --build --preset linux-programs --target mlp-map >/dev/null
map=build/linux-programs/mlp-map

wants() { [[ ",$parts," == *",$1,"* ]]; }
map_run() {
  local name=$1
  shift
  "$map" --no-history --json "$out/$name.json" "$@" >"$out/$name.txt" 2>"$out/$name.err"
}

if wants length; then
  for pair in $(seq "$pairs"); do
    echo "== length, pair $pair"
    map_run "length-default-$pair" --size 16K-1G --chains 1,32 --pages 4k --time-budget "$budget"
    map_run "length-long-$pair" --size 16K-1G --chains 1,32 --pages 4k --time-budget "$budget" \
      --sample-ms 20
  done
fi
if wants walk; then
  for pair in $(seq "$pairs"); do
    for size in 256M 1G; do
      echo "== walk, $size, pair $pair"
      map_run "walk-default-$size-$pair" --size "$size" --chains 1 --pages 4k \
        --time-budget "$budget"
      # One run of about 12 s: a budget of 1 s ends the rounds after the first.
      map_run "walk-long-$size-$pair" --size "$size" --chains 1 --pages 4k --steps 50000000 \
        --time-budget 1
    done
  done
fi
if wants pages; then
  for pair in $(seq "$pairs"); do
    echo "== pages, run $pair"
    map_run "pages-$pair" --size 256M,1G --chains 1 --pages both --time-budget "$budget"
  done
fi
if wants levels; then
  for size in $(seq 14 30); do
    for bytes in $((1 << size)) $((3 << (size - 1))); do
      ((bytes >= 16384 && bytes <= 1 << 30)) || continue
      echo "== levels, walks at $bytes bytes"
      map_run "levels-walk-$bytes" --size "$bytes" --chains 1 --pages 4k --steps 20000000 \
        --time-budget 1
    done
  done
fi

python3 - "$out" <<'PYTHON'
import glob, json, os, statistics, sys

out = sys.argv[1]

def cells(path):
    """{(pages, size, k): (ns per read of the best, median, steps)} of one document."""
    document = json.load(open(path))
    figures = {}
    for cell in document["cells"]:
        if cell["best_s"] is None:
            continue
        reads = cell["k"] * cell["steps"]
        figures[cell["pages"], cell["size_bytes"], cell["k"]] = (
            cell["best_s"] / reads * 1e9, cell["median_s"] / reads * 1e9, cell["steps"])
    return figures

def runs(pattern):
    return [cells(path) for path in sorted(glob.glob(os.path.join(out, pattern)),
                                           key=lambda p: int(p.rsplit("-", 1)[1][:-5]))]

def size_text(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale:
            return f"{size / scale:g} {unit}"
    return f"{size} B"

def spread(values):
    return f"{statistics.median(values):6.3f} ({min(values):.3f} to {max(values):.3f})"

defaults, longs = runs("length-default-*.json"), runs("length-long-*.json")
if defaults and longs:
    print(f"\nlength: best ns per read, default runs / runs 20 times as long, median (range) "
          f"over {min(len(defaults), len(longs))} alternating pairs; within 5 % (K = 1) "
          f"and 8 % (K = 32)?")
    print(f"{'size':>9} {'K':>3} {'default ns':>10} {'long ns':>10} {'steps x':>8} "
          f"{'ratio of the pair':>30}  within")
    for key in sorted(defaults[0], key=lambda key: (key[2], key[1])):
        pairs = [(d[key], l[key]) for d, l in zip(defaults, longs) if key in d and key in l]
        if not pairs:
            continue
        ratios = [d[0] / l[0] for d, l in pairs]
        tolerance = 0.05 if key[2] == 1 else 0.08
        print(f"{size_text(key[1]):>9} {key[2]:>3} "
              f"{statistics.median(d[0] for d, _ in pairs):10.2f} "
              f"{statistics.median(l[0] for _, l in pairs):10.2f} "
              f"{statistics.median(l[2] / d[2] for d, l in pairs):8.0f} {spread(ratios):>30}  "
              f"{'yes' if abs(statistics.median(ratios) - 1) <= tolerance else 'NO'}")

for size in ("256M", "1G"):
    short, walk = runs(f"walk-default-{size}-*.json"), runs(f"walk-long-{size}-*.json")
    if short and walk:
        pairs = [(next(iter(s.values())), next(iter(w.values()))) for s, w in zip(short, walk)
                 if s and w]
        ratios = [s[0] / w[0] for s, w in pairs]
        print(f"\nwalk {size}, K = 1, {len(pairs)} alternating pairs: cell best "
              f"{spread([s[0] for s, _ in pairs])} ns, cell median "
              f"{spread([s[1] for s, _ in pairs])} ns, walk of {pairs[0][1][2]} steps "
              f"{spread([w[0] for _, w in pairs])} ns; best / walk {spread(ratios)}, "
              f"median / walk {spread([s[1] / w[0] for s, w in pairs])}")

pages = runs("pages-*.json")
if pages:
    print(f"\npages: K = 1 best, ns per read, median (range) over {len(pages)} runs")
    for size in sorted({key[1] for key in pages[0]}):
        small = [p[("4k", size, 1)][0] for p in pages if ("4k", size, 1) in p]
        large = [p[("2m", size, 1)][0] for p in pages if ("2m", size, 1) in p]
        shares = [1 - l / s for s, l in zip(small, large)]
        if small and large:
            print(f"{size_text(size):>9}: 4 KiB {spread(small)}, 2 MiB {spread(large)}, "
                  f"share of a 4 KiB read that 2 MiB pages save {spread(shares)}")

walks = sorted(glob.glob(os.path.join(out, "levels-walk-*.json")),
               key=lambda p: int(p.rsplit("-", 1)[1][:-5]))
if walks:
    print("\nlevels: the best walk of 20,000,000 steps per size, K = 1, 4 KiB pages, ns per read")
    for path in walks:
        for (pages, size, k), (best, _, steps) in cells(path).items():
            print(f"{size_text(size):>9} {best:9.2f}")
PYTHON
