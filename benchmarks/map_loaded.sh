#!/usr/bin/env bash
# Reads in flight and latency at 256 MiB under a background load, and the machine's reads in
# flight with every CPU measuring at once, in alternating runs of one session. Prints, per
# load level, the median over the runs and the range of K = 1's latency, the peak of reads in
# flight and its K, and the load's bandwidth; the spread of the no-load level across runs is
# the machine's own. Not part of the tests: the figures depend on the machine.
#
#   benchmarks/map_loaded.sh [OUT_DIR] [PAIRS] [PARTS]
# PARTS, separated by commas (default both):
#   load      a read load, then a write load, at the default levels, PAIRS times
#   together  --cpus with every CPU, then the first CPU alone, PAIRS times
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/map-loaded}
pairs=${2:-3}
parts=${3:-load,together}
mkdir -p "$out"

scripts/install-deps build report
cmake --preset linux-programs >/dev/null
cmake --build --preset linux-programs --target mlp-map >/dev/null
map=build/linux-programs/mlp-map
cell=(--size 256M --pages 4k --chains "1,2,4,6,8,12,16,24,32")
cpus=$(nproc)

wants() { [[ ",$parts," == *",$1,"* ]]; }
map_run() {
  local name=$1
  shift
  "$map" --no-history --json "$out/$name.json" "${cell[@]}" "$@" >"$out/$name.txt" 2>"$out/$name.err"
}

for pair in $(seq "$pairs"); do
  if wants load; then
    echo "== load, pair $pair"
    map_run "read-$pair" --load read
    map_run "write-$pair" --load write
  fi
  if wants together; then
    echo "== together, pair $pair"
    map_run "together-$pair" --cpus "0-$((cpus - 1))"
    map_run "alone-$pair" --cpu 0
  fi
done

python3 - "$out" "$pairs" <<'PYTHON'
import json, statistics, sys
out, pairs = sys.argv[1], int(sys.argv[2])

def load(name):
    try:
        with open(f"{out}/{name}.json") as file:
            return json.load(file)
    except FileNotFoundError:
        return None

def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{statistics.median(values):8.2f} ({min(values):.2f} to {max(values):.2f})"

for kind in ("read", "write"):
    runs = [d for d in (load(f"{kind}-{p}") for p in range(1, pairs + 1)) if d]
    if not runs:
        continue
    print(f"\n{kind} load, 256 MiB, chase kernel, 4 KiB pages: median over {len(runs)} runs (range)")
    print(f"{'delay':>6} {'load GB/s':>24} {'K = 1 latency ns':>28} {'peak reads in flight':>28} {'at K':>10}")
    for level, delay in enumerate(runs[0]["settings"]["load"]["delays"]):
        curves = [[c for c in d["curves"] if c["load_delay"] == delay][0] for d in runs]
        rate = [c["load_bytes_per_s"] / 1e9 if c["load_bytes_per_s"] is not None else None for c in curves]
        print(f"{'none' if delay is None else delay:>6} {spread(rate):>24} "
              f"{spread([c['latency_ns'] for c in curves]):>28} "
              f"{spread([c['peak_reads_in_flight'] for c in curves]):>28} "
              f"{','.join(str(c['peak_k']) for c in curves):>10}")

together = [d for d in (load(f"together-{p}") for p in range(1, pairs + 1)) if d]
alone = [d for d in (load(f"alone-{p}") for p in range(1, pairs + 1)) if d]
if together and alone:
    print(f"\nall CPUs together against CPU 0 alone, 256 MiB: median over {len(together)} pairs (range)")
    for cpu in together[0]["context"]["measuring_cpus"]:
        curves = [[c for c in d["curves"] if c["cpu"] == cpu][0] for d in together]
        print(f"  CPU {cpu} together: latency {spread([c['latency_ns'] for c in curves])}, "
              f"peak {spread([c['peak_reads_in_flight'] for c in curves])} at K "
              f"{','.join(str(c['peak_k']) for c in curves)}")
    machine = [d["machine_curves"][0] for d in together]
    print(f"  machine total: peak {spread([m['peak_reads_in_flight'] for m in machine])} at K "
          f"{','.join(str(m['peak_k']) for m in machine)}")
    curves = [d["curves"][0] for d in alone]
    print(f"  CPU 0 alone: latency {spread([c['latency_ns'] for c in curves])}, "
          f"peak {spread([c['peak_reads_in_flight'] for c in curves])} at K "
          f"{','.join(str(c['peak_k']) for c in curves)}")
PYTHON
