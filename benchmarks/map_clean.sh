#!/usr/bin/env bash
# How clean mlp-map's schedule keeps a curve on a shared machine: five back-to-back runs of
# `mlp-map --size 8M --kernel bytes`, then one with `stress-ng --cache 1` on another CPU for
# 20 s during it. Prints, for the chain counts that no run flags, the largest over the
# smallest of the five best times, how many runs flag anything, and for the disturbed run
# every chain count that is neither within 5 % of the quiet median nor flagged. The runs
# keep a history of their own in OUT_DIR, begun by one run before them that is not counted,
# as a user's history would hold the bests of earlier runs.
#
#   benchmarks/map_clean.sh [OUT_DIR] [--mlp8]
# --mlp8 also makes five whole mlp8 runs (about 20 minutes) and gives the same figures from
# mlp-report's flags, for contrast. Not part of the tests: the figures depend on the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/map-clean}
with_mlp8=false
[[ ${2:-} == --mlp8 ]] && with_mlp8=true
mkdir -p "$out"

scripts/install-deps build report
command -v stress-ng >/dev/null || { echo "needs stress-ng (apt-get install stress-ng)" >&2; exit 1; }
cmake --preset linux-programs >/dev/null
cmake --build --preset linux-programs --target mlp-map mlp8 >/dev/null
map=build/linux-programs/mlp-map

# mlp-map pins itself to the CPU it starts on; the disturbance runs on another.
run_cpu=0
other_cpu=$(( $(nproc) > 1 ? 1 : 0 ))
rm -f "$out/history.json"
map_run() {
  "$map" --size 8M --kernel bytes --pages 4k --cpu "$run_cpu" --history "$out/history.json" \
    --json "$out/$1.json" >/dev/null 2>"$out/$1.err"
}
echo "== run 0, which begins the history"
map_run first
for run in 1 2 3 4 5; do
  echo "== quiet run $run"
  map_run "quiet-$run"
done
echo "== run with stress-ng --cache 1 on CPU $other_cpu for 20 s, from 5 s in"
map_run stressed &
map_pid=$!
sleep 5
taskset -c "$other_cpu" stress-ng --cache 1 --timeout 20s --quiet || true
wait "$map_pid"

if $with_mlp8; then
  for run in 1 2 3 4 5; do
    echo "== mlp8 run $run"
    taskset -c "$run_cpu" build/linux-programs/mlp8 2>"$out/mlp8-$run.txt"
    tools/mlp-report "$out/mlp8-$run.txt" --csv "$out/mlp8-$run.csv" >/dev/null
  done
fi

python3 - "$out" "$with_mlp8" <<'PY'
import csv, json, statistics, sys
out, with_mlp8 = sys.argv[1], sys.argv[2] == "true"

def map_run(path):
    cells = json.load(open(path))["cells"]
    return {c["k"]: (c["best_s"] / (c["k"] * c["steps"]) * 1e9,
                     not c["confirmed"] or c["slower_than_history"]) for c in cells}

def summarise(name, runs):
    flagged_runs = sum(1 for r in runs if any(f for _, f in r.values()))
    clean = [k for k in sorted(runs[0]) if not any(r[k][1] for r in runs)]
    ratios = {k: max(r[k][0] for r in runs) / min(r[k][0] for r in runs) for k in clean}
    worst = max(ratios, key=ratios.get) if ratios else None
    print(f"{name}: {flagged_runs} of {len(runs)} runs flag something; "
          f"{len(clean)} chain counts flagged by none")
    if worst:
        over = [k for k in clean if ratios[k] > 1.05]
        print(f"  largest / smallest, unflagged K: median {statistics.median(ratios.values()):.3f}, "
              f"worst {ratios[worst]:.3f} at K = {worst}; above 1.05: {over or 'none'}")
    return {k: statistics.median(r[k][0] for r in runs) for k in runs[0]}

quiet = summarise("mlp-map, five quiet runs", [map_run(f"{out}/quiet-{i}.json") for i in range(1, 6)])
stressed = map_run(f"{out}/stressed.json")
outside = [k for k, (t, flagged) in stressed.items() if not flagged and abs(t / quiet[k] - 1) > 0.05]
print(f"mlp-map under stress-ng: {sum(f for _, f in stressed.values())} chain counts flagged; "
      f"neither within 5 % of the quiet median nor flagged: {outside or 'none'}")

if with_mlp8:
    def mlp8_run(path):
        rows = list(csv.DictReader(open(path)))
        return {int(r["k"]): (float(r["ns_per_read"]), r["disturbed"] == "1") for r in rows}
    summarise("mlp8, five runs through mlp-report", [mlp8_run(f"{out}/mlp8-{i}.csv") for i in range(1, 6)])
PY
