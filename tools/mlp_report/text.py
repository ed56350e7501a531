"""The text summaries of the tables: each run's figures, the runs side by side, and a run
beside the maps that measure the same curve."""

from mlp_report.constants import CHAINS, KNEE_SHARE
from mlp_report.formatting import figure, ranges_text, ratio, size_text, steps_text
from mlp_report.maps import same_curve_in_maps


def summary(run):
    """Per K the time, time per read and reads in flight, then the curve's figures and
    what was disturbed."""
    table, curve = run.table, run.curve
    out = [f"{table.title}: {table.mib} MB buffer, {run.steps} steps per chain",
           f"{'K':>3}  {'seconds':>20}  {'ns/read':>12}  {'in flight':>9}"]
    for k, (text, per_read, flight) in enumerate(
            zip(table.texts, curve.per_read, curve.flight), 1):
        shown = f"{flight:9.2f}" if flight is not None else f"{'n/a':>9}"
        mark = "  disturbed" if k in curve.disturbed else ""
        out.append(f"{k:3d}  {text:>20}  {per_read * 1e9:12.3f}  {shown}{mark}")
    bad = [k for k, t in enumerate(table.seconds, 1) if t <= 0]
    if bad:
        out.append(f"time not above 0 at K = {ranges_text(bad, ', ')}: reads in flight n/a "
                   f"there")
    if curve.latency is not None:
        out += [f"latency: {curve.latency * 1e9:.3f} ns at K={curve.latency_k} (the least "
                f"t(K) / steps over the undisturbed K: what each chain waits for its read)",
                one_chain_text(curve)]
    if curve.peak is not None:
        out += [f"peak reads in flight: {curve.peak:.2f} at K={curve.peak_k} (the latency "
                f"over the time per read)",
                f"knee: K={curve.knee_k} (the first K whose reads in flight reach "
                f"{KNEE_SHARE * 100:.0f} % of the peak)",
                f"throughput at the peak: {curve.reads_per_s / 1e6:.1f} million reads/s, "
                f"{curve.reads_per_s * curve.line_bytes / 1e9:.2f} GB/s of whole "
                f"{curve.line_bytes}-byte cache lines (line size assumed: --line-bytes)"]
    if curve.disturbed:
        out += [f"disturbed: K = {ranges_text(curve.disturbed, ', ')}: times out of line "
                f"with the curve's shape, left out of the latency, peak, knee and throughput",
                "advice: rerun on an idle machine (no builds or other heavy work beside "
                "it) before trusting those chain counts, or measure the same curve in "
                f"interleaved rounds with '{map_command(run)}' and give mlp-report "
                "that map beside this table"]
    return "\n".join(out)


def one_chain_text(curve):
    if curve.one_chain is None:
        why = "disturbed" if 1 in curve.disturbed else "not above 0"
        return f"one chain alone: n/a (t(1) is {why})"
    slower = (f", slower than each of {curve.latency_k} ({curve.latency * 1e9:.3f} ns)"
              if curve.lone_chain_slower else "")
    return f"one chain alone: {curve.one_chain * 1e9:.3f} ns per read (t(1) / steps){slower}"


def map_command(run):
    """The mlp-map command that measures the run's curve in interleaved rounds: 4 KiB
    pages as the programs' buffers get them unless huge pages are always on, and time
    for every cell to be sampled and confirmed at the programs' step counts (a round
    takes tens of seconds at 8 MiB, more than a minute at 256 MiB)."""
    mib = run.table.mib
    return (f"mlp-map --kernel bytes --size {mib}M --steps {run.steps} --pages 4k "
            f"--time-budget 600 --json {mib}M-map.json")


def side_by_side(names, rows):
    """Lines of a table with one column per name; rows are (title, cells)."""
    width = max(9, *(len(str(n)) for n in names),
                *(len(str(c)) for _, cells in rows for c in cells))
    title_width = max(22, *(len(title) + 1 for title, _ in rows))

    def line(title, cells):
        return f"{title:<{title_width}}" + "".join(f"  {c:>{width}}" for c in cells).rstrip()

    return [line("", names)] + [line(title, cells) for title, cells in rows]


def curve_rows(curves):
    """The derived figures of curves, as rows for side_by_side."""
    return [
        ("latency (ns)", [figure(c.latency, ".3f", 1e9) for c in curves]),
        ("latency K", [figure(c.latency_k, "d") for c in curves]),
        ("one chain (ns)", [figure(c.one_chain, ".3f", 1e9) for c in curves]),
        ("peak reads in flight", [figure(c.peak, ".2f") for c in curves]),
        ("peak K", [figure(c.peak_k, "d") for c in curves]),
        ("knee K", [figure(c.knee_k, "d") for c in curves]),
        ("million reads/s", [figure(c.reads_per_s, ".1f", 1e-6) for c in curves]),
        ("GB/s of cache lines", [figure(c.reads_per_s, ".2f", c.line_bytes / 1e9)
                                 for c in curves]),
        ("disturbed K", [ranges_text(c.disturbed, ",") or "none" for c in curves])]


def comparison(runs):
    """The derived figures side by side, and per K each run's time over the first's."""
    curves = [r.curve for r in runs]
    out = [f"comparison of {len(runs)} runs",
           *side_by_side([r.label for r in runs],
                         [("buffer (MB)", [r.table.mib for r in runs]), *curve_rows(curves)]),
           "",
           f"time / time of {runs[0].label}, per K (* where either time is disturbed):"]
    first = runs[0]
    for r in runs[1:]:
        out.append(r.label)
        for row in range(0, CHAINS, 8):
            cells = []
            for k in range(row + 1, row + 9):
                base = first.table.seconds[k - 1]
                mark = "*" if k in first.curve.disturbed or k in r.curve.disturbed else " "
                cells.append(f"{r.table.seconds[k - 1] / base:6.3f}{mark}" if base > 0
                             else f"{'n/a':>6} ")
            out.append(f"  K {row + 1:2d}-{row + 8:2d} " + " ".join(cells).rstrip())
    return "\n".join(out)


def beside_maps(run, maps):
    """The run's time per read beside that of each map curve measuring the same, as
    lines (none when no map measures it)."""
    out = []
    for series, buffer in same_curve_in_maps(run, maps):
        c = buffer.curve
        out += ["", f"{run.label} beside {series.name} (mlp-map, bytes kernel, "
                    f"{size_text(buffer.size_bytes)}, {series.pages} pages, "
                    f"{steps_text(c.steps)}): "
                    f"ns per read (* where flagged)",
                f"{'K':>3}  {'table':>10}  {'map':>10}  {'map/table':>9}"]
        for k, per_read in zip(c.ks, c.per_read):
            table = run.curve.per_read[k - 1]
            out.append(f"{k:3d}  {table * 1e9:9.3f}{'*' if k in run.curve.disturbed else ' '}"
                       f"  {per_read * 1e9:9.3f}{'*' if k in c.disturbed else ' '}"
                       f"  {ratio(per_read, table)}")
    return out
