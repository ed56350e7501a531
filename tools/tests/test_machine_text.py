"""The text of a machine map (machine_map_text) and of several side by side
(machine_comparison_text)."""

import json
import re

import pytest

from builders import MACHINE_ONE, MACHINE_TWO, MACHINE_V9, changed, report


def summary(*files):
    p = report(list(files))
    assert (p.returncode, p.stderr) == (0, b"")
    return p.stdout.decode()


@pytest.mark.parametrize("file,present,absent", [
    (MACHINE_V9,
     [r"^machine map \(mlp-map --machine\): CPUs 0, 1, 2, 3, 4, 5 \(CPU 0 measuring the "
      r"latency\), each with its own 256 MiB buffer on 2m pages$",
      r"^one core on main memory, K chains \(the knee read from it: K = 16 chains\):$",
      r"^ +16 +147.80 +4.76$",
      r"^ +1 +40.00 +20.00 +100.0 % +100.0 %$",
      r"^ +6 +112.00 +95.00 +14.0 % +20.0 %  stolen 3.1 %$",
      r"^saturation: the streaming stops growing at 4 CPUs$",
      r"^verdict: bandwidth: the chains of 5 CPUs reach 80 % of the all-CPU streaming; all "
      r"CPUs' chains move 85 % of it$",
      r"^  read +112.00 +111.00 +145.80 +314.70 +899.1 +12$",
      r"^  write +121.00 +70.00 +157.50 +340.00 +612.6 +12  stolen 2.5 %$",
      r"^  from \\ to +0 +1 +2 +3 +4 +5$",
      r"^ +0 +- +186 +39 +187 +39 +188$",
      r"^  handoffs below 80 ns: \{0,2,4\} \{1,3,5\} \(1 pair unsteady\)$",
      r"^  L3 32 MiB \(the system's\): \{0-5\}; the handoffs' groups disagree; eviction: a "
      r"16 MiB buffer 13.70 ns alone, 14.40 ns beside the other CPUs' load: not evicted$"],
     ["core clock", "per size, of the cells", "verdicts by mlp-map's settings", "n/a"]),
    (MACHINE_TWO,
     [r"^saturation: none: the streaming still grows at all 2 CPUs$",
      r"^verdict: reads in flight: no number of CPUs has chains reaching 80 % of the all-CPU "
      r"streaming; all CPUs' chains move 33 % of it$",
      r"^  1:1 +145.00 +n/a +n/a +n/a +n/a +4$",
      r"^ +1 +48 +-$",
      r"^  L3 32 MiB \(the system's\): \{0-1\}; the handoffs' groups agree; eviction not "
      r"checked$"],
     ["stolen", "comparison"]),
    (MACHINE_ONE,
     [r"^machine map \(mlp-map --machine\): CPU 0 \(CPU 0 measuring",
      r"^saturation: n/a: one CPU, nothing to grow over$",
      r"^  write +158.00 +n/a +n/a +n/a +n/a +1$",
      r"^core-to-core handoffs: none: one CPU, no pair$",
      r"^  L3 32 MiB \(the system's\): \{0\}; no handoffs to hold it against; eviction not "
      r"checked$"],
     ["handoffs below", "from \\ to"]),
], ids=["six CPUs", "two CPUs", "one CPU"])
def test_machine_summary(file, present, absent):
    out = summary(file)
    for pattern in present:
        assert re.search(pattern, out, re.M), pattern
    for text in absent:
        assert text not in out


def test_a_matrix_not_measured_on_several_cpus(tmp_path):
    f = tmp_path / "m.json"
    f.write_bytes(changed(json.loads(MACHINE_TWO.read_text()), "machine", "core_to_core_ns", []))
    assert "\ncore-to-core handoffs: not measured\n" in summary(f)


def test_machines_side_by_side():
    """A column per machine map, a row per figure; the maps of cells keep their own
    comparison, which the machine maps take no part in."""
    out = summary(MACHINE_V9, MACHINE_TWO, MACHINE_ONE)
    compared = out[out.index("comparison of 3 machine maps"):].splitlines()
    assert re.match(r"^ +machine-v9.json +machine-v9-two-cpus.json +machine-v9-one-cpu.json$",
                    compared[1])
    # Apart by two spaces or more: no title or figure has two together.
    cells = {title: row for title, *row in (re.split(r" {2,}", line) for line in compared[2:])}
    assert cells["CPUs"] == ["6", "2", "1"]
    assert cells["saturation CPUs"] == ["4", "none", "none"]
    assert cells["verdict"] == ["bandwidth", "reads in flight", "reads in flight"]
    assert cells["read: saturation GB/s"] == ["111.00", "n/a", "n/a"]
    assert cells["write: idle ns"] == ["121.00", "150.00", "158.00"]
    assert cells["core-to-core ns: least - most"] == ["39 - 192", "45 - 48", "n/a"]
    assert "comparison of" not in summary(MACHINE_V9)
    assert "map series" not in out
