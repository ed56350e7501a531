"""The mlp-report command: its options, what it prints, the files it writes, and its exit
status."""

import argparse
import io
import os
import sys

from mlp_report import files
from mlp_report.constants import (BANDWIDTH_PLOT_SUFFIX, CEILINGS_PLOT_SUFFIX, LINE_BYTES,
                                  MACHINE_BANDWIDTH_PLOT_SUFFIX, MACHINE_CORES_PLOT_SUFFIX,
                                  MACHINE_SCALING_PLOT_SUFFIX, THROUGHPUT_PLOT_SUFFIX,
                                  TLB_PLOT_SUFFIX)
from mlp_report.export import csv_text, json_text
from mlp_report.inputs import read_inputs
from mlp_report.machine_comparison_text import machine_comparison
from mlp_report.map_comparison_text import map_comparison
from mlp_report.map_text import map_summary
from mlp_report.model import OutputError
from mlp_report.text import beside_maps, comparison, summary

HELP_EPILOG = f"""\
exit status:
  0    every input was read (disturbed chain counts and flagged cells included)
  1    an input could not be read or is not a complete table or map, or an output
       could not be written: nothing is written
  2    wrong options, or --csv given both tables and maps, or two of maps of
       cells, TLB maps and machine maps
  3    with --strict: a run has disturbed chain counts, a map flagged cells or a
       machine map figures flagged stolen or timed runs that lost their CPU
  130  interrupted

examples:
  mlp8 2> mlp8.txt; mlp-report mlp8.txt --plot mlp8.png
  mlp-map --json map.json; mlp-report map.json --csv cells.csv --plot map.svg
    (writes map.svg, map{BANDWIDTH_PLOT_SUFFIX}.svg and map{CEILINGS_PLOT_SUFFIX}.svg)
  mlp-report map.json --plot map.png --per-size-panels
    (and map{THROUGHPUT_PLOT_SUFFIX}.png, a panel per buffer size)
  mlp-map --tlb --json tlb.json; mlp-report tlb.json --plot map.png
    (writes map{TLB_PLOT_SUFFIX}.png alone: a TLB map has no cells for the other plots)
  mlp-map --machine --json m.json; mlp-report m.json --plot m.png
    (writes m{MACHINE_BANDWIDTH_PLOT_SUFFIX}.png, m{MACHINE_SCALING_PLOT_SUFFIX}.png and
    m{MACHINE_CORES_PLOT_SUFFIX}.png; given several machine maps, each picture holds them all)
"""


def positive(text):
    value = int(text)
    if value <= 0:
        raise ValueError(text)
    return value


def parser():
    ap = argparse.ArgumentParser(
        prog="mlp-report", formatter_class=argparse.RawDescriptionHelpFormatter,
        description="Summarise, compare and plot the standard error of mlp256/mlp8 runs\n"
                    "and the maps of mlp-map: per map its summary, cache levels, the\n"
                    "machine's level over the run, a comparison of several series.",
        epilog=HELP_EPILOG)
    ap.add_argument("files", nargs="*", default=["-"],
                    help="captured standard error, or an mlp-map JSON or CSV document; "
                         "'-' or none for standard input")
    ap.add_argument("--plot", metavar="FILE",
                    help="write a plot (.png or .svg): the runs' curves, or the maps' "
                         "latency, reads in flight and level over the run, and beside it "
                         f"(FILE's name with {BANDWIDTH_PLOT_SUFFIX} before its extension) "
                         "the maps' loaded latency against bandwidth and (with "
                         f"{CEILINGS_PLOT_SUFFIX}) per series the chains' peak GB/s against "
                         "the size beside every line read's and write's, the levels shaded "
                         f"with their verdicts; for TLB maps (mlp-map --tlb) alone (with "
                         f"{TLB_PLOT_SUFFIX}) their latency against the pages touched and "
                         "walks in flight against K; for machine maps (mlp-map --machine) "
                         f"alone (with {MACHINE_BANDWIDTH_PLOT_SUFFIX}, "
                         f"{MACHINE_SCALING_PLOT_SUFFIX} and {MACHINE_CORES_PLOT_SUFFIX}) "
                         "one chain's latency against the machine's bandwidth per read:write "
                         "mix, the GB/s against the CPUs and the core-to-core handoffs")
    ap.add_argument("--per-size-panels", action="store_true",
                    help="with --plot of maps, also write (FILE's name with "
                         f"{THROUGHPUT_PLOT_SUFFIX}) a panel per buffer size of the chains' "
                         "GB/s against K below the independent and streaming reads'")
    ap.add_argument("--csv", metavar="FILE",
                    help="write the figures as CSV, a row per run and K, per map cell, "
                         "per point of a TLB map's grid or per figure of a machine map (one "
                         "of the four kinds; '-': standard output, no summary)")
    ap.add_argument("--json", metavar="FILE",
                    help="write the figures as JSON, with the maps' sizes and levels (and a "
                         "TLB or machine map as read) "
                         "('-': standard output, no summary)")
    ap.add_argument("--steps", type=positive, metavar="N",
                    help="steps per chain, for a build of another buffer size")
    ap.add_argument("--line-bytes", type=positive, default=LINE_BYTES, metavar="N",
                    help=f"cache line size assumed for bytes per second ({LINE_BYTES})")
    ap.add_argument("--strict", action="store_true",
                    help="exit with status 3 when a run has disturbed chain counts, a "
                         "map flagged cells or a machine map figures flagged stolen or "
                         "timed runs that lost their CPU")
    return ap


def planned_plots(runs, maps, args):
    """[(path, draw)] of the plots asked for, draw making its figure from the plots module:
    the runs' own; for maps of cells alone the plot asked for and beside it the plots of
    their loaded latency against bandwidth, of the chains against the ceilings and, asked
    for, of their throughput per size, for TLB maps their picture, and for machine maps
    their bandwidth-latency curves, scaling and core-to-core handoffs (every machine map in
    each), each named after the plot asked for (map.png: map-latency-bandwidth.png,
    map-ceilings.png, map-throughput.png, map-tlb.png, map-machine-latency-bandwidth.png,
    map-machine-scaling.png, map-machine-core-to-core.png)."""
    if not args.plot:
        return []
    if runs or not maps:
        return [(args.plot, lambda plots: plots.draw(runs, maps))]
    root, extension = os.path.splitext(args.plot)
    cells = [mlp_map for mlp_map in maps if mlp_map.series]
    named = [("", lambda plots: plots.draw_map(cells)),
             (BANDWIDTH_PLOT_SUFFIX, lambda plots: plots.draw_latency_bandwidth(cells)),
             (CEILINGS_PLOT_SUFFIX, lambda plots: plots.draw_ceilings(cells))] + \
        ([(THROUGHPUT_PLOT_SUFFIX, lambda plots: plots.draw_throughput(cells))]
         if args.per_size_panels else []) if cells else []
    if any(mlp_map.document.tlb for mlp_map in maps):
        named.append((TLB_PLOT_SUFFIX, lambda plots: plots.draw_tlb(maps)))
    if any(mlp_map.document.machine for mlp_map in maps):
        named += [(MACHINE_BANDWIDTH_PLOT_SUFFIX,
                   lambda plots: plots.draw_machine_latency_bandwidth(maps)),
                  (MACHINE_SCALING_PLOT_SUFFIX, lambda plots: plots.draw_machine_scaling(maps)),
                  (MACHINE_CORES_PLOT_SUFFIX, lambda plots: plots.draw_core_to_core(maps))]
    return [(root + suffix + extension, draw) for suffix, draw in named]


def plot_paths(runs, maps, args):
    return [path for path, _ in planned_plots(runs, maps, args)]


def rendered_outputs(runs, maps, args):
    """[(kind, path, bytes)] of the plots, CSV and JSON asked for; raise OutputError."""
    outputs = []
    if args.csv is not None:
        outputs.append(("CSV", args.csv, csv_text(runs, maps).encode()))
    if args.json is not None:
        outputs.append(("JSON", args.json, json_text(runs, maps).encode()))
    if args.plot:
        try:
            from mlp_report import plots    # matplotlib, only for a plot
            figures = [(path, draw(plots)) for path, draw in planned_plots(runs, maps, args)]
        except ImportError:
            raise OutputError(
                "matplotlib is missing (Debian: apt-get install python3-matplotlib)")
        for path, fig in figures:
            image = io.BytesIO()
            try:
                fig.savefig(image, format=os.path.splitext(path)[1][1:].lower())
            except ValueError as e:
                raise OutputError(f"cannot draw the plot for {path}: {e}")
            outputs.append(("plot", path, image.getvalue()))
    return outputs


def write_outputs(runs, maps, args):
    """Write the plot, CSV and JSON asked for, all or none; return the error lines.

    Every output is made in memory and every file made ready before any is replaced, so
    a file that cannot be written leaves the others as they were. Standard output comes
    last."""
    try:
        outputs = rendered_outputs(runs, maps, args)
    except OutputError as e:
        return [str(e)] + not_written(runs, maps, args, "plot")
    pending, errors = [], []
    for kind, path, data in outputs:
        if path == "-":
            continue
        try:
            pending.append((path, files.begin(path, data)))
        except OSError as e:
            errors.append(f"cannot write {kind} to {path}: {e.strerror or e}")
            failed = kind
    if errors:
        for _, ready in pending:
            files.discard(ready)
        return errors + not_written(runs, maps, args, failed)
    for path, ready in pending:
        try:
            files.commit(ready)
        except OSError as e:
            errors.append(f"cannot write {path}: {e.strerror or e}")
    for kind, path, data in outputs:
        if path == "-":
            sys.stdout.flush()
            sys.stdout.buffer.write(data)
    return errors


def not_written(runs, maps, args, failed_kind):
    """Lines naming the outputs asked for, other than the one that failed, that were
    not written."""
    asked = [("plot", path) for path in plot_paths(runs, maps, args)] + \
        [(kind, path) for kind, path in (("CSV", args.csv), ("JSON", args.json)) if path]
    return [f"no {kind} written to {'standard output' if path == '-' else path}"
            for kind, path in asked if kind != failed_kind]


def csv_kinds(maps):
    """The kinds of map given, as --csv names them: each has columns of its own."""
    kinds = (("the cells of maps", any(mlp_map.series for mlp_map in maps)),
             ("the grids of TLB maps", any(mlp_map.document.tlb for mlp_map in maps)),
             ("the figures of machine maps", any(mlp_map.document.machine for mlp_map in maps)))
    return [name for name, given in kinds if given]


def summaries(runs, maps):
    """The text of each run (beside the maps measuring the same curve), of their
    comparison, of each map and of the maps' comparison."""
    texts = ["\n".join([summary(run), *beside_maps(run, maps)]) for run in runs]
    if len(runs) > 1:
        texts.append(comparison(runs))
    texts += [map_summary(mlp_map) for mlp_map in maps]
    texts += [text for text in (map_comparison(maps), machine_comparison(maps)) if text]
    return "\n\n".join(texts)


def report(argv=None):
    """Run the command with argv (the process's arguments for None); return its exit
    status."""
    ap = parser()
    args = ap.parse_args(argv)
    if args.plot and os.path.splitext(args.plot)[1].lower() not in (".png", ".svg"):
        ap.error(f"--plot {args.plot}: the name must end in .png or .svg")
    if args.per_size_panels and not args.plot:
        ap.error("--per-size-panels draws beside --plot FILE: give both")
    if args.csv == "-" and args.json == "-":
        ap.error("--csv - and --json - cannot both take standard output")

    runs, maps, errors = read_inputs(args.files, args.steps, args.line_bytes)
    if args.csv is not None and runs and maps:
        # Their rows have different columns: one file could not be read as one table.
        print("mlp-report: --csv takes tables or maps, not both: run mlp-report once for "
              "each", file=sys.stderr)
        return 2
    kinds = csv_kinds(maps) if args.csv is not None else []
    if len(kinds) > 1:
        # Their rows have different columns too.
        print(f"mlp-report: --csv takes {', '.join(kinds[:-1])} or {kinds[-1]}, "
              f"{'not both' if len(kinds) == 2 else 'one kind'}: run mlp-report once for each",
              file=sys.stderr)
        return 2
    if (runs or maps) and "-" not in (args.csv, args.json):
        print(summaries(runs, maps))
    errors += write_outputs(runs, maps, args) if not errors else \
        not_written(runs, maps, args, None)
    for e in errors:
        print(f"mlp-report: {e}", file=sys.stderr)
    if errors:
        return 1
    flagged_maps = any(buffer.flags or buffer.line_flags for mlp_map in maps
                       for series in mlp_map.series for buffer in series.sizes) or \
        any(mlp_map.document.machine.flagged for mlp_map in maps if mlp_map.document.machine)
    if args.strict and (flagged_maps or any(run.curve.disturbed for run in runs)):
        return 3
    return 0


def main():
    """The command as started from a shell: its exit status, 130 when interrupted, and
    quiet when the reader of its output goes away."""
    try:
        return report()
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        sys.stderr.close()
        return 1
