#!/usr/bin/env bash
# Whether mlp-map's curves hold together and agree with a chase written apart from it: the
# default map's curves run after run, mlp-map's figures at 256 MiB and 1 GiB beside
# benchmarks/long_chase.cpp's, what more samples per cell change, and a lone chain's warm and
# running figures beside a long walk. Alternating runs in one session; prints medians and
# spreads over the pairs. Not part of the tests: the figures depend on the machine.
#
#   benchmarks/map_model.sh [OUT_DIR] [PAIRS] [PARTS]
# PARTS, separated by commas (default all of them); the times are estimates from the default
# time budget (45 s plus 0.1 s per cell) and the buffers' setup:
#   every    three default maps sharing one history, OUT_DIR/history.json, begun empty,
#            each followed by 8M alone with the map's chain counts: per map its wall time,
#            whether every curve has a latency, a peak, a knee and a bandwidth, whether a peak
#            exceeds its K, how far the curve's figures are from Little's law, the cells
#            slower than the history and the history ratio. About 3.5 minutes a map and its
#            8M, 11 for the three
#   chase    256M and 1G, K = 1, 2, 4, 8, 4 KiB pages: a map of those cells, then a 5 s
#            long_chase per size and K, PAIRS times. About 2.5 minutes a pair
#   samples  1M, 8M and 256M, K = 1 and 32, 4 KiB pages: --samples 20, then --samples 120,
#            both with a budget of 120 s, PAIRS times but at least 5: the ratio of the figures
#            and the samples each cell got. About half a minute a pair
#   warm     8M and 32M, K = 1, 4 KiB pages: default settings, then --steps 1000000, PAIRS
#            times (about 2 minutes a pair); then 8M alone against 8M in the default map,
#            alternating: the runs of `every` when it runs in the same call, else three pairs
#            run here (about 3.5 minutes a pair)
# Each part starts by removing its own files of an earlier call from OUT_DIR, and the summary
# covers the parts asked for.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/map-model}
pairs=${2:-5}
parts=${3:-every,chase,samples,warm}
mkdir -p "$out"

# long_chase is built with the benchmark suite (preset linux); mlp-map as the programs are.
scripts/install-deps test bench report
cmake --preset linux >/dev/null
cmake --build --preset linux --target long_chase >/dev/null
cmake --preset linux-programs >/dev/null
cmake --build --preset linux-programs --target mlp-map >/dev/null
map=build/linux-programs/mlp-map
chase=build/linux/benchmarks/long_chase
chase_seconds=5
# The default map's chain counts for several sizes, so that 8M alone has the same cells.
map_chains=1-4,6,8,12,16,24,32,48,64

wants() { [[ ",$parts," == *",$1,"* ]]; }
# map_run NAME OPTION...: one mlp-map run, its document in OUT_DIR/NAME.json; no history
# unless the options name one.
map_run() {
  local name=$1
  shift
  local history=(--no-history)
  [[ " $* " == *" --history "* ]] && history=()
  "$map" "${history[@]}" --json "$out/$name.json" "$@" >"$out/$name.txt" 2>"$out/$name.err" ||
    { echo "mlp-map failed, see $out/$name.err" >&2; return 1; }
}

if wants every; then
  rm -f "$out"/every-* "$out/history.json"
  for run in 1 2 3; do
    echo "== every, default map $run"
    start=$(date +%s%N)
    map_run "every-$run" --history "$out/history.json"
    echo $(( $(date +%s%N) - start )) >"$out/every-$run.wall-ns"
    # 8 MiB by itself between the maps, so that the warm part holds the two alternating.
    echo "== every, 8M alone, run $run"
    map_run "every-alone-$run" --size 8M --chains "$map_chains"
  done
fi
if wants chase; then
  rm -f "$out"/chase-*
  for pair in $(seq "$pairs"); do
    echo "== chase, pair $pair: mlp-map"
    map_run "chase-map-$pair" --size 256M,1G --chains 1,2,4,8 --pages 4k
    echo "== chase, pair $pair: long_chase"
    for size in 256M 1G; do
      for k in 1 2 4 8; do
        "$chase" "$size" "$k" "$chase_seconds" 4k >>"$out/chase-long-$pair.txt"
      done
    done
  done
fi
if wants samples; then
  rm -f "$out"/samples-*
  for pair in $(seq $((pairs > 5 ? pairs : 5))); do
    for samples in 20 120; do
      echo "== samples, pair $pair: --samples $samples"
      map_run "samples-$samples-$pair" --size 1M,8M,256M --chains 1,32 --pages 4k \
        --samples "$samples" --time-budget 120
    done
  done
fi
if wants warm; then
  rm -f "$out"/warm-*
  for pair in $(seq "$pairs"); do
    echo "== warm, pair $pair"
    map_run "warm-default-$pair" --size 8M,32M --chains 1 --pages 4k
    map_run "warm-long-$pair" --size 8M,32M --chains 1 --pages 4k --steps 1000000
  done
  if ! wants every; then
    for run in 1 2 3; do
      echo "== warm, a default map, run $run"
      map_run "warm-map-$run"
      echo "== warm, 8M alone, run $run"
      map_run "warm-alone-$run" --size 8M --chains "$map_chains"
    done
  fi
fi

python3 - "$out" "$parts" <<'PYTHON'
import glob, json, os, statistics, sys

out, parts = sys.argv[1], sys.argv[2].split(",")

def numbered(pattern):
    """The files of a pattern ending in -N.json or -N.txt, in the order of N."""
    paths = glob.glob(os.path.join(out, pattern))
    return sorted(paths, key=lambda p: int(os.path.splitext(p)[0].rsplit("-", 1)[1]))

def documents(pattern):
    return [json.load(open(path)) for path in numbered(pattern)]

def cells(document):
    """{(pages, size, k, walk): cell} of the chase kernel's cells."""
    return {(c["pages"], c["size_bytes"], c["k"], c.get("walk", "warm")): c
            for c in document["cells"] if c.get("kernel", "chase") == "chase"}

def curves(document):
    """{(pages, size): curve} of the chase kernel's curves."""
    return {(c["pages"], c["size_bytes"]): c
            for c in document["curves"] if c.get("kernel", "chase") == "chase"}

def ns(document, key):
    cell = cells(document).get(key)
    return None if cell is None else cell["ns_per_read"]

def present(values):
    return [v for v in values if v is not None]

def median(values):
    values = present(values)
    return statistics.median(values) if values else None

def spread(values):
    values = present(values)
    if not values:
        return "-"
    return f"{statistics.median(values):.3f} ({min(values):.3f} to {max(values):.3f})"

def figure(value, form="{:.2f}"):
    return "-" if value is None else form.format(value)

def within(ratios, tolerance):
    value = median(ratios)
    return "-" if value is None else "yes" if abs(value - 1) <= tolerance else "NO"

def size_text(size):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if size >= scale:
            return f"{size / scale:g} {unit}"
    return f"{size} B"

def runs(documents):
    return f"{len(documents)} run{'' if len(documents) == 1 else 's'}"

def page_text(pages):
    return {"4k": "4 KiB", "2m": "2 MiB"}.get(pages, pages)

CURVE_FIGURES = ("latency_ns", "peak_reads_in_flight", "peak_k", "knee_k", "bytes_per_s")

if "every" in parts:
    paths = numbered("every-[0-9]*.json")
    print(f"\nevery: {len(paths)} default maps in a row, one history begun empty; a curve is "
          f"complete with {', '.join(CURVE_FIGURES)}; Little: the largest "
          f"|latency_ns x bytes_per_s / 64 x 1e-9 / peak_reads_in_flight - 1| of the run")
    print(f"{'run':>3} {'wall s':>7} {'curves complete':>15} {'peak > K':>8} "
          f"{'Little':>12} {'slower than history':>19} {'history ratio':>13}")
    missing = []
    for run, path in enumerate(paths, 1):
        document = json.load(open(path))
        wall_path = path[:-len(".json")] + ".wall-ns"
        wall = int(open(wall_path).read()) / 1e9 if os.path.exists(wall_path) else None
        complete, over, errors = 0, 0, []
        for (pages, size), curve in sorted(curves(document).items()):
            absent = [name for name in CURVE_FIGURES if curve.get(name) is None]
            if absent:
                missing.append(f"run {run}, {page_text(pages)} pages, {size_text(size)}: "
                               f"no {', '.join(absent)}")
                continue
            complete += 1
            peak = curve["peak_reads_in_flight"]
            if peak > curve["peak_k"] * (1 + 1e-9):
                over += 1
            little = curve["latency_ns"] * curve["bytes_per_s"] / 64 * 1e-9
            errors.append(abs(little / peak - 1) if peak else float("inf"))
        slower = sum(1 for cell in document["cells"] if cell.get("slower_than_history"))
        print(f"{run:>3} {figure(wall, '{:.1f}'):>7} "
              f"{f'{complete} of {len(curves(document))}':>15} "
              f"{'yes, ' + str(over) if over else 'no':>8} "
              f"{figure(max(errors) if errors else None, '{:.1e}'):>12} {slower:>19} "
              f"{figure(document.get('history_ratio'), '{:.3f}'):>13}")
    for line in missing:
        print(f"  {line}")

if "chase" in parts:
    maps, longs = documents("chase-map-*.json"), []
    for path in numbered("chase-long-*.txt"):
        figures = {}
        for line in open(path):
            size, k, ns_per_read, _, _ = line.split()
            figures["4k", int(size), int(k), "warm"] = float(ns_per_read)
        longs.append(figures)
    pairs = list(zip(maps, longs))
    print(f"\nchase: ns per read, mlp-map's cell and long_chase ({len(pairs)} alternating pairs), "
          f"4 KiB pages")
    print(f"{'size':>9} {'K':>2} {'mlp-map':>8} {'long_chase':>10}   mlp-map / long_chase")
    for key in sorted({key for _, figures in pairs for key in figures},
                      key=lambda key: (key[1], key[2])):
        mapped = [ns(document, key) for document, _ in pairs]
        chased = [figures.get(key) for _, figures in pairs]
        ratios = [m / c for m, c in zip(mapped, chased) if m is not None and c]
        print(f"{size_text(key[1]):>9} {key[2]:>2} {figure(median(mapped)):>8} "
              f"{figure(median(chased)):>10}   {spread(ratios)}")

if "samples" in parts:
    few, many = documents("samples-20-*.json"), documents("samples-120-*.json")
    pairs = list(zip(few, many))
    print(f"\nsamples: ns per read with --samples 120 over --samples 20 "
          f"({len(pairs)} alternating pairs), and the samples each cell got, median (range)")
    print(f"{'size':>9} {'K':>2} {'walk':>7} {'ns, 20':>7} {'ns, 120':>7} "
          f"{'ratio 120 / 20':>26} {'samples, 20':>13} {'samples, 120':>13}")

    def counts(documents, key):
        got = [len(cells(d)[key].get("samples_s") or []) for d in documents if key in cells(d)]
        return f"{statistics.median(got):g} ({min(got)}-{max(got)})" if got else "-"

    keys = {key for document in few + many for key in cells(document)}
    for key in sorted(keys, key=lambda key: (key[1], key[2], key[3])):
        low = [ns(f, key) for f, _ in pairs]
        high = [ns(m, key) for _, m in pairs]
        ratios = [h / l for l, h in zip(low, high) if l and h is not None]
        print(f"{size_text(key[1]):>9} {key[2]:>2} {key[3]:>7} {figure(median(low)):>7} "
              f"{figure(median(high)):>7} {spread(ratios):>26} {counts(few, key):>13} "
              f"{counts(many, key):>13}")

if "warm" in parts:
    defaults, longs = documents("warm-default-*.json"), documents("warm-long-*.json")
    pairs = list(zip(defaults, longs))
    print(f"\nwarm: K = 1, 4 KiB pages, ns per read; default settings against --steps 1000000 "
          f"({len(pairs)} alternating pairs), median; ratios median (range), within 10 %?")
    print(f"{'size':>9} {'warm':>7} {'running':>7} {'long':>7} "
          f"{'running / long':>26} {'':>3} {'warm / long':>26}")
    for size in sorted({key[1] for document in defaults for key in cells(document)}):
        warm = [ns(d, ("4k", size, 1, "warm")) for d, _ in pairs]
        running = [curves(d).get(("4k", size), {}).get("running_ns") for d, _ in pairs]
        walked = [ns(w, ("4k", size, 1, "warm")) for _, w in pairs]
        running_ratios = [r / w for r, w in zip(running, walked) if r is not None and w]
        warm_ratios = [r / w for r, w in zip(warm, walked) if r is not None and w]
        print(f"{size_text(size):>9} {figure(median(warm)):>7} {figure(median(running)):>7} "
              f"{figure(median(walked)):>7} {spread(running_ratios):>26} "
              f"{within(running_ratios, 0.10):>3} {spread(warm_ratios):>26} "
              f"{within(warm_ratios, 0.10):>3}")

    alone = documents("every-alone-*.json" if "every" in parts else "warm-alone-*.json")
    maps = documents("every-[0-9]*.json" if "every" in parts else "warm-map-*.json")
    size = 8 << 20
    print(f"\n8 MiB alone ({runs(alone)}) against 8 MiB in the default map ({runs(maps)}), "
          f"median over the runs; per K, the ratio of the medians of ns per read")
    print(f"{'pages':>6} {'figure':>20} {'alone':>10} {'in map':>10} {'alone / in map':>14}")
    for pages in sorted({pages for d in alone for (pages, s) in curves(d) if s == size}):
        key = (pages, size)
        for name in ("latency_ns", "one_chain_ns", "running_ns") + CURVE_FIGURES[1:]:
            by_itself = median([curves(d).get(key, {}).get(name) for d in alone])
            in_map = median([curves(d).get(key, {}).get(name) for d in maps])
            ratio = by_itself / in_map if by_itself is not None and in_map else None
            scale = 1e-9 if name == "bytes_per_s" else 1
            form = "{:g}" if name.endswith("_k") else "{:.2f}"
            label = "bytes_per_s, GB/s" if name == "bytes_per_s" else name
            print(f"{page_text(pages):>6} {label:>20} "
                  f"{figure(None if by_itself is None else by_itself * scale, form):>10} "
                  f"{figure(None if in_map is None else in_map * scale, form):>10} "
                  f"{figure(ratio, '{:.3f}'):>14}")
        ks = sorted({k for d in alone for (p, s, k, walk) in cells(d)
                     if (p, s, walk) == (pages, size, "warm")})
        ratios = []
        for k in ks:
            by_itself = median([ns(d, (pages, size, k, "warm")) for d in alone])
            in_map = median([ns(d, (pages, size, k, "warm")) for d in maps])
            if by_itself is not None and in_map:
                ratios.append(by_itself / in_map)
        print(f"{page_text(pages):>6} {'ns per read, per K':>20} {'':>10} {'':>10} "
              f"{spread(ratios)} over {len(ratios)} K")
PYTHON
