"""What mlp-report prints of every fixture, and of the fixtures it compares, held byte for
byte under expected/: its summary, its CSV and its JSON. A change that alters any of them
shows here as a difference to account for. To write the files anew (and then read the
difference in git):

    MLP_REPORT_WRITE_EXPECTED=1 /usr/bin/python3 -m pytest -q -p no:cacheprovider \
        tools/tests/test_golden.py
"""

import os
from pathlib import Path

import pytest

from builders import FIXTURES, report

EXPECTED = Path(__file__).resolve().parent / "expected"
WRITE = bool(os.environ.get("MLP_REPORT_WRITE_EXPECTED"))

# Each fixture alone, then the inputs the report compares: several mlp8 runs, one run beside
# the maps of its curve, several maps of one machine, a map's JSON beside its CSV, several
# machine maps.
ALONE = sorted(path.name for path in FIXTURES.iterdir())
TOGETHER = {
    "linux-mlp8-runs": ["linux-quiet-mlp8.txt", "linux-busy-mlp8.txt",
                        "linux-loaded-mlp8.txt", "linux-disturbed-mlp8.txt"],
    "machines-mlp8": ["machine-a-mlp8.txt", "machine-b-mlp8.exe.txt",
                      "wine-disturbed-mlp8.exe.txt"],
    "mlp8-beside-map": ["machine-a-mlp8.txt", "mlp8-map-4k.json"],
    "mlp256-beside-map": ["mlp256.txt", "default-map.json"],
    "pages-4k-2m": ["pages-4k.json", "pages-2m.json"],
    "quick-v8-both": ["quick-v8.json", "quick-v8-prefetched.json"],
    "quick-v8-json-csv": ["quick-v8.json", "quick-v8.csv"],
    "map-versions": ["map-v2.json", "map-v3.json", "map-v4.json", "quick-v8.json"],
    "loaded-together": ["map-loaded.json", "map-together.json"],
    "machines-v9": ["machine-v9.json", "machine-v9-two-cpus.json", "machine-v9-one-cpu.json"],
}
CASES = {name: [name] for name in ALONE} | TOGETHER
# The summary, and each export alone on standard output.
OUTPUTS = {"txt": [], "csv": ["--csv", "-"], "json": ["--json", "-"]}


def tables_and_maps(files):
    kinds = {"json" if name.endswith((".json", ".csv")) else "table" for name in files}
    return len(kinds) > 1


@pytest.mark.parametrize("case", sorted(CASES))
@pytest.mark.parametrize("kind", sorted(OUTPUTS))
def test_output_is_as_held(case, kind):
    files = CASES[case]
    if kind == "csv" and tables_and_maps(files):
        pytest.skip("--csv takes tables or maps, not both")
    p = report([*files, *OUTPUTS[kind]], cwd=FIXTURES)
    assert p.returncode == 0, p.stderr
    assert p.stderr == b""
    held = EXPECTED / f"{case}.{kind}"
    if WRITE:
        held.write_bytes(p.stdout)
    assert p.stdout == held.read_bytes()
