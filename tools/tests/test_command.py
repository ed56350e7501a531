"""tools/mlp-report run as a user runs it."""

import json
import re
import shutil
import subprocess

import pytest

from builders import DISTURBED, FIXTURES, TOOL, report, run


@pytest.mark.parametrize("args", [[], ["-"]], ids=["no argument", "dash"])
def test_standard_input(args):
    p = run(args, stdin=(FIXTURES / "machine-b-mlp8.exe.txt").read_bytes())
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith(b"stdin: 8 MB buffer")


def test_help_speaks_of_maps_exit_statuses_and_examples():
    p = run(["--help"])
    assert p.returncode == 0
    text = p.stdout.decode()
    words = " ".join(text.split())     # argparse wraps to the terminal's width
    assert "maps of mlp-map" in words and "per map cell" in words
    statuses = re.findall(r"^  (\d+) ", text.split("exit status:")[1], re.M)
    assert statuses == ["0", "1", "2", "3", "130"]
    assert "mlp-report mlp8.txt" in text and "mlp-report map.json --csv" in text
    assert "(writes map.svg, map-latency-bandwidth.svg and map-ceilings.svg)" in text
    assert "--per-size-panels\n    (and map-throughput.png, a panel per buffer size)" in text
    assert "the maps' loaded latency against bandwidth" in words


def test_the_command_prints_and_writes_what_the_package_makes(tmp_path):
    args = [DISTURBED, FIXTURES / "mlp8-map-4k.json", "--json", tmp_path / "f.json"]
    p = run(args)
    assert p.returncode == 0, p.stderr
    assert p.stdout == report(args).stdout and p.stderr == b""
    assert json.loads((tmp_path / "f.json").read_text())["runs"][0]["disturbed_ranges"] == \
        [[46, 52]]


def test_the_installed_command_finds_its_package_and_leaves_no_compiled_files(tmp_path):
    """Installed, the launcher is in bin and the package in share/memory-level-parallelism."""
    (tmp_path / "bin").mkdir()
    shutil.copy2(TOOL, tmp_path / "bin")
    share = tmp_path / "share" / "memory-level-parallelism"
    shutil.copytree(TOOL.parent / "mlp_report", share / "mlp_report",
                    ignore=shutil.ignore_patterns("__pycache__"))
    p = subprocess.run([tmp_path / "bin" / "mlp-report", DISTURBED], capture_output=True)
    assert p.returncode == 0, p.stderr
    assert p.stdout == run([DISTURBED]).stdout
    assert not list(share.rglob("__pycache__"))


@pytest.mark.parametrize("fixture,text", [
    ("map-loaded.json", "loaded latency, chase kernel, 4k pages, 8 MiB:"),
    ("map-together.json", "together, chase kernel, 4k pages, 8 MiB:"),
], ids=["loaded", "together"])
def test_a_map_with_several_curves_per_buffer(tmp_path, fixture, text):
    outputs = [tmp_path / name for name in ("f.csv", "f.json", "f.svg")]
    p = run([FIXTURES / fixture, "--csv", outputs[0], "--json", outputs[1],
             "--plot", outputs[2]])
    assert (p.returncode, p.stderr) == (0, b"")
    assert text in p.stdout.decode()
    assert outputs[0].read_text().split("\n", 1)[0].endswith(",cpu,load_delay,load_bytes_per_s")
    assert json.loads(outputs[1].read_text())["maps"][0]["series"][0]["cpu"] is not None
    assert outputs[2].read_bytes().startswith(b"<?xml")
