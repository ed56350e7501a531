"""A map's figures as its JSON document gives them: the report prints and exports the
document's own curves, levels and machine curves, and figures only what the document lacks,
by the thresholds of its settings (the package's own where it gives none)."""

import csv
import json

import pytest

from builders import QUICK_V8, TOGETHER, read_maps, report, stopped

MiB = 2 ** 20
# quick-v8's curve of 256 MiB on 2 MiB pages: its peak 46.82 reads in flight at K = 128.
MEMORY_CURVE = {"pages": "2m", "size_bytes": 256 * MiB}


def quick_map_with(curve_members, settings=None):
    """quick-v8 with its 256 MiB curve's members changed (a value of ...: the member
    dropped) and its settings changed likewise."""
    whole = json.loads(QUICK_V8.read_text())
    for place, changes in ((next(c for c in whole["curves"]
                                 if MEMORY_CURVE.items() <= c.items()), curve_members),
                           (whole["settings"], settings or {})):
        for member, value in changes.items():
            if value is ...:
                del place[member]
            else:
                place[member] = value
    return whole


def written(tmp_path, whole):
    f = tmp_path / "map.json"
    f.write_text(json.dumps(whole))
    return f


def memory_curve_peak(kind, stdout):
    """The peak reads in flight of the 256 MiB curve on 2 MiB pages, as the output of kind
    gives it."""
    if kind == "text":
        (line,) = [line for line in stdout.splitlines() if line.startswith("  256 MiB")]
        return line.split()[5]
    if kind == "csv":
        rows = [r for r in csv.DictReader(stdout.splitlines())
                if r["pages"] == "2m" and r["size_bytes"] == str(256 * MiB)]
        return {r["peak_reads_in_flight"] for r in rows}
    (series,) = [s for s in json.loads(stdout)["maps"][0]["series"] if s["pages"] == "2m"]
    (size,) = [s for s in series["sizes"] if s["size_bytes"] == 256 * MiB]
    return size["peak_reads_in_flight"]


@pytest.mark.parametrize("kind,options,printed", [
    ("text", [], "77.77"), ("csv", ["--csv", "-"], {"77.77"}), ("json", ["--json", "-"], 77.77),
])
def test_an_edited_peak_is_reported_as_the_document_has_it(tmp_path, kind, options, printed):
    """Its cells still give 46.82: the document's figure is the one reported."""
    f = written(tmp_path, quick_map_with({"peak_reads_in_flight": 77.77}))
    p = report([f, *options])
    assert p.returncode == 0, p.stderr
    assert memory_curve_peak(kind, p.stdout.decode()) == printed


def test_a_curves_ceilings_are_the_documents(tmp_path):
    """Its independent reads edited to 50 GB/s, its streaming reads' null (as where their
    cell does not count): exported as the document has them, its cells' times aside."""
    f = written(tmp_path, quick_map_with({"independent_bytes_per_s": 50e9,
                                          "streaming_bytes_per_s": None}))
    (series,) = [s for s in json.loads(report([f, "--json", "-"]).stdout)["maps"][0]["series"]
                 if s["pages"] == "2m"]
    (size,) = [s for s in series["sizes"] if s["size_bytes"] == 256 * MiB]
    assert (size["independent_bytes_per_s"], size["streaming_bytes_per_s"]) == (50e9, None)


def cells_knee(whole, share):
    """The first K whose cell of the 256 MiB curve has share of the peak's reads in flight,
    by the cells' own figures in the document."""
    warm = sorted((c for c in whole["cells"] if MEMORY_CURVE.items() <= c.items()
                   and c["walk"] == "warm" and c["counts"]), key=lambda c: c["k"])
    peak = max(c["reads_in_flight"] for c in warm)
    return next(c["k"] for c in warm if c["reads_in_flight"] >= share * peak)


@pytest.mark.parametrize("knee_share,share_used", [
    (0.5, 0.5), (0.95, 0.95), (..., 0.9),
], ids=["a lower share", "a higher share", "no share in the settings: the package's 0.9"])
def test_a_knee_the_document_lacks_is_figured_by_its_settings_share(knee_share, share_used,
                                                                     tmp_path):
    whole = quick_map_with({"knee_k": ...}, {"knee_share": knee_share})
    (mlp_map,) = read_maps(written(tmp_path, whole))
    (series,) = [s for s in mlp_map.series if s.pages == "2m"]
    (sizes,) = [buffer for buffer in series.sizes if buffer.size_bytes == 256 * MiB]
    assert sizes.curve.knee_k == cells_knee(whole, share_used)
    out = report([written(tmp_path, whole)]).stdout.decode()
    assert f"knee, the first K reaching {share_used * 100:.0f} % of the peak" in out


def test_a_documents_knee_stands_whatever_its_settings_share():
    (mlp_map,) = read_maps(QUICK_V8)
    whole = json.loads(QUICK_V8.read_text())
    knees = {(c["pages"], c["size_bytes"]): c["knee_k"] for c in whole["curves"]}
    assert {(series.pages, buffer.size_bytes): buffer.curve.knee_k for series in mlp_map.series
            for buffer in series.sizes} == knees


def test_a_levels_figures_are_the_documents(tmp_path):
    """quick-v8's memory level, its latency and peak GB/s edited: printed as edited."""
    whole = json.loads(QUICK_V8.read_text())
    (level,) = [lv for lv in whole["levels"] if lv["pages"] == "2m" and lv["name"] == "memory"]
    level.update(latency_ns=77.0, peak_bytes_per_s=12.5e9)
    out = report([written(tmp_path, whole)]).stdout.decode()
    (row,) = [line.split() for line in out.splitlines() if line.startswith("  memory ")]
    # The latency, the peak in flight (the report's median of its sizes) and the peak GB/s.
    assert (row[6], row[8], row[11]) == ("77.00", "46.82", "12.50")


def machine_peaks(tmp_path, version, edited_peak):
    """The machine's peaks printed of map-together in the version, its first machine
    curve's peak edited (the copy made here leaves its per-CPU curves out in version 3)."""
    whole = stopped(TOGETHER, lambda cell: False, version)
    whole["machine_curves"] = json.loads(json.dumps(TOGETHER["machine_curves"]))
    whole["machine_curves"][0]["peak_reads_in_flight"] = edited_peak
    out = report([written(tmp_path, whole)]).stdout.decode()
    return [line.split()[1] for line in out.splitlines() if line.startswith("  machine")]


def test_the_machine_curves_are_the_documents_from_version_3(tmp_path):
    """Version 2's are figured from the cells, by the rule its curves were not yet made by."""
    figured = machine_peaks(tmp_path, 2, 99.5)
    assert len(figured) == len(TOGETHER["machine_curves"]) and "99.50" not in figured
    assert machine_peaks(tmp_path, 3, 99.5) == \
        ["99.50", *(f"{machine['peak_reads_in_flight']:.2f}"
                    for machine in TOGETHER["machine_curves"][1:])]
