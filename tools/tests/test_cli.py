"""The command's options, outputs and exit statuses (cli), run in this process."""

import json
import sys

import pytest

from builders import CSV_HEADER, DISTURBED, FIXTURES, MAP_V2, cut_after, full, report


@pytest.mark.parametrize("args,code,text", [
    (["missing.txt"], 1, "missing.txt: cannot read"),
    (["."], 1, ".: cannot read"),
    ([FIXTURES / "mlp256.txt", "--plot", "out.pdf"], 2, "must end in .png or .svg"),
    ([FIXTURES / "mlp256.txt", "--plot", "no/such/dir/out.png"], 1, "cannot write"),
    ([FIXTURES / "mlp256.txt", "--steps", "0"], 2, "--steps"),
    ([MAP_V2, "--per-size-panels"], 2, "--per-size-panels draws beside --plot FILE: give both"),
])
def test_usage_errors(tmp_path, args, code, text):
    p = report(args, cwd=tmp_path)
    assert p.returncode == code
    assert text in p.stderr.decode()
    assert b"Traceback" not in p.stderr


@pytest.mark.parametrize("files,args,code", [
    ([DISTURBED], [], 0),
    ([DISTURBED], ["--strict"], 3),
    ([FIXTURES / "mlp256.txt"], ["--strict"], 0),
    ([DISTURBED, "missing.txt"], ["--strict"], 1),
    ([FIXTURES / "default-map.json"], ["--strict"], 3),   # cells flagged
    ([FIXTURES / "mlp256.txt", FIXTURES / "default-map.csv"], [], 0),
])
def test_exit_status_of_a_disturbed_run(files, args, code):
    p = report([*files, *args])
    assert p.returncode == code, p.stderr
    if code != 1:
        assert p.stderr == b""


@pytest.mark.parametrize("option,parse", [("--csv", lambda b: b.decode().split("\n")[0]),
                                          ("--json", lambda b: sorted(json.loads(b)))])
def test_figures_on_standard_output_replace_the_summary(option, parse):
    p = report([DISTURBED, option, "-"])
    assert p.returncode == 0, p.stderr
    assert parse(p.stdout) in (CSV_HEADER, ["runs"])


@pytest.mark.parametrize("args,code,text", [
    (["--csv", "-", "--json", "-"], 2, "cannot both take standard output"),
    (["--line-bytes", "0"], 2, "--line-bytes"),
    (["--csv", "no/such/dir/f.csv"], 1, "cannot write CSV to no/such/dir/f.csv"),
    (["--json", "."], 1, "cannot write JSON to ."),
])
def test_output_errors(tmp_path, args, code, text):
    p = report([DISTURBED, *args], cwd=tmp_path)
    err = p.stderr.decode()
    assert p.returncode == code
    (line,) = [l for l in err.splitlines() if l.startswith("mlp-report:")]
    assert text in line and "Traceback" not in err


@pytest.mark.parametrize("failing,kind", [("--json", "JSON"), ("--plot", "plot")])
def test_one_output_that_cannot_be_written_stops_them_all(tmp_path, failing, kind):
    kept = tmp_path / "old.csv"
    kept.write_text("earlier figures\n")
    outputs = {"--csv": kept, "--json": tmp_path / "f.json", "--plot": tmp_path / "f.png"}
    outputs[failing] = tmp_path / "no" / ("such" + outputs[failing].suffix)
    p = report([DISTURBED, *(a for pair in outputs.items() for a in pair)])
    assert p.returncode == 1
    err = p.stderr.decode()
    assert f"cannot write {kind} to {outputs[failing]}" in err
    assert f"no CSV written to {kept}" in err and "Traceback" not in err
    assert kept.read_text() == "earlier figures\n"
    assert [f.name for f in tmp_path.iterdir()] == ["old.csv"]


def test_a_maps_plots_are_written_all_or_none(tmp_path):
    """The map's plot and the latency-bandwidth and throughput plots beside it: one that
    cannot be written stops the others."""
    (tmp_path / "map-latency-bandwidth.png").mkdir()
    p = report([MAP_V2, "--plot", tmp_path / "map.png", "--csv", tmp_path / "f.csv"])
    assert p.returncode == 1
    err = p.stderr.decode()
    assert f"cannot write plot to {tmp_path / 'map-latency-bandwidth.png'}" in err
    assert f"no CSV written to {tmp_path / 'f.csv'}" in err
    assert sorted(f.name for f in tmp_path.iterdir()) == ["map-latency-bandwidth.png"]


@pytest.mark.parametrize("files,written", [
    ([MAP_V2], ["map-ceilings.svg", "map-latency-bandwidth.svg", "map-throughput.svg",
                "map.svg"]),
    ([DISTURBED], ["map.svg"]),
], ids=["map", "table"])
def test_the_per_size_panels_on_request(tmp_path, files, written):
    """Beside a map's plot, and the runs' plot alone for tables."""
    p = report([*files, "--plot", tmp_path / "map.svg", "--per-size-panels"])
    assert p.returncode == 0, p.stderr
    assert sorted(f.name for f in tmp_path.iterdir()) == written


def test_no_figures_written_when_an_input_is_wrong(tmp_path):
    bad = tmp_path / "cut.txt"
    bad.write_bytes(cut_after(full(), 30))
    p = report([DISTURBED, bad, "--csv", tmp_path / "f.csv", "--json", tmp_path / "f.json"])
    assert p.returncode == 1
    err = p.stderr.decode()
    assert f"no CSV written to {tmp_path / 'f.csv'}" in err
    assert f"no JSON written to {tmp_path / 'f.json'}" in err
    assert not (tmp_path / "f.csv").exists() and not (tmp_path / "f.json").exists()


@pytest.mark.parametrize("files", [[DISTURBED, MAP_V2], [MAP_V2, DISTURBED]],
                         ids=["table first", "map first"])
@pytest.mark.parametrize("to_file", [True, False], ids=["file", "standard output"])
def test_csv_of_tables_and_maps_together_is_refused(tmp_path, files, to_file):
    out = tmp_path / "f.csv"
    p = report([*files, "--csv", out if to_file else "-"])
    assert p.returncode == 2
    assert p.stderr.decode().splitlines() == [
        "mlp-report: --csv takes tables or maps, not both: run mlp-report once for each"]
    assert p.stdout == b"" and not out.exists()


def test_text_and_figures_need_no_matplotlib(monkeypatch, tmp_path):
    monkeypatch.setitem(sys.modules, "matplotlib", None)     # import matplotlib fails
    monkeypatch.delitem(sys.modules, "mlp_report.plots", raising=False)
    p = report([DISTURBED, "--csv", tmp_path / "f.csv"])
    assert p.returncode == 0, p.stderr
    assert b"peak reads in flight" in p.stdout and (tmp_path / "f.csv").exists()
    p = report([DISTURBED, "--plot", tmp_path / "f.png", "--json", tmp_path / "f.json"])
    assert p.returncode == 1
    assert p.stderr.decode().splitlines() == [
        "mlp-report: matplotlib is missing (Debian: apt-get install python3-matplotlib)",
        f"mlp-report: no JSON written to {tmp_path / 'f.json'}"]
    assert not (tmp_path / "f.png").exists() and not (tmp_path / "f.json").exists()
