"""The text of a machine map (machine_map_text) and of several side by side
(machine_comparison_text)."""

import json
import re

import pytest

from builders import MACHINE, MACHINE_ONE, MACHINE_REAL, MACHINE_TWO, MACHINE_V9, changed, report


def summary(*files):
    p = report(list(files))
    assert (p.returncode, p.stderr) == (0, b"")
    return p.stdout.decode()


@pytest.mark.parametrize("file,present,absent", [
    (MACHINE_V9,
     [r"^machine map \(mlp-map --machine\): CPUs 0, 1, 2, 3, 4, 5 \(CPU 0 measuring the "
      r"latency\), each with its own 256 MiB buffer on 2m pages \(98 % of CPU 0's buffer on "
      r"large pages\)$",
      r"^lost runs: 3 timed runs lost the CPU to other work in every try: their figures are "
      r"slower than the memory's$",
      r"^one core on main memory, K chains \(the knee read from it: K = 16 chains\):$",
      r"^ +16 +147.80 +4.76$",
      r"^ +1 +40.00 +20.00 +100.0 % +100.0 %$",
      r"^ +6 +112.00 +95.00 +14.0 % +20.0 %  stolen 3.1 %$",
      r"^saturation: the streaming stops growing at 4 CPUs$",
      r"^verdict: bandwidth: the chains of 5 CPUs reach 80 % of the all-CPU streaming; all "
      r"CPUs' chains move 85 % of it$",
      r"^  read +112.00 +104.34 +145.80 +314.70 +899.1 +12$",
      r"^  write +121.00 +68.95 +157.50 +340.00 +612.6 +12  stolen 2.5 %$",
      r"^core-to-core handoffs \(ns, from the row's CPU to the column's; stolen 2.5 %\):$",
      r"^  from \\ to +0 +1 +2 +3 +4 +5$",
      r"^ +0 +- +186 +39 +187 +39 +188$",
      r"^  handoffs below 80 ns: \{0,2,4\} \{1,3,5\} \(1 pair unsteady, 1 pair grouped only "
      r"through others\)$",
      r"^  L3 32 MiB \(the system's\): \{0-5\}; the handoffs' groups disagree; eviction of a "
      r"16 MiB buffer from it, one chain of CPU 0 13.70 ns a line alone:$",
      r"^    96.50 ns while CPUs 2,4 \(the sharers in CPU 0's group of handoffs\) stream: "
      r"evicted$",
      r"^    14.40 ns while CPUs 1,3,5 \(the sharers outside it\) stream: kept: they do not "
      r"share it, whatever the system says$"],
     ["core clock", "per size, of the cells", "verdicts by mlp-map's settings", "n/a"]),
    (MACHINE_REAL,
     [r"buffer on 2m pages \(100 % of CPU 0's buffer on large pages\)$",
      r"^lost runs: 206 timed runs lost",
      r"^saturation: none: the streaming still grows at all 15 CPUs$",
      r"^  handoffs below 60 ns: \{0,8-9\} \{1,10\} \{2,6\} \{3-5\} \{7,11\} \{12\} \{13-14\} "
      r"\(12 pairs unsteady, 1 pair grouped only through others\)$",
      r"^    42.24 ns while CPUs 1-7,10-14 \(the sharers outside it\) stream: kept: they do "
      r"not share it, whatever the system says$"],
     ["stolen", "core clock"]),    # its CPUs' clocks, which a machine map leaves unread

    (MACHINE_TWO,
     [r"^saturation: none: the streaming still grows at all 2 CPUs$",
      r"^verdict: reads in flight: no number of CPUs has chains reaching 80 % of the all-CPU "
      r"streaming; all CPUs' chains move 33 % of it$",
      r"^  1:1 +145.00 +n/a +n/a +n/a +n/a +4$",
      r"^ +1 +48 +-$",
      r"^  L3 32 MiB \(the system's\): \{0-1\}; the handoffs' groups agree; eviction not "
      r"checked$"],
     ["stolen", "comparison", "lost runs", "large pages", "grouped only through"]),
    (MACHINE_ONE,
     [r"^machine map \(mlp-map --machine\): CPU 0 \(CPU 0 measuring",
      r"^saturation: n/a: one CPU, nothing to grow over$",
      r"^  write +158.00 +n/a +n/a +n/a +n/a +1$",
      r"^core-to-core handoffs: none: one CPU, no pair$",
      r"^  L3 32 MiB \(the system's\): \{0\}; no handoffs to hold it against; eviction not "
      r"checked$"],
     ["handoffs below", "from \\ to"]),
], ids=["six CPUs", "fifteen CPUs, real", "two CPUs", "one CPU"])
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


def test_eviction_without_sharers_in_the_group(tmp_path):
    """A sharer the system names on one side only: the other side says there is none; sizes
    that differ per group follow each group."""
    whole = json.loads(json.dumps(MACHINE))
    system = whole["machine"]["cache_groups"][1]
    system.update(groups=[[0, 2, 4], [1, 3, 5]], sizes_bytes=[33554432, 0])
    system["eviction"]["group"].update(cpus=[], loaded_ns=None, evicted=None)
    system["eviction"]["others"].update(cpus=[3], evicted=True)
    f = tmp_path / "m.json"
    f.write_text(json.dumps(whole))
    out = summary(f)
    assert "\n  L3 (the system's): {0,2,4} 32 MiB, {1,3,5} size not reported; " in out
    assert "\n    no sharer in CPU 0's group of handoffs\n    14.40 ns while CPU 3 (the " \
           "sharers outside it) stream: evicted: they share it, as the system says\n" in out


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
    assert cells["read: saturation GB/s"] == ["104.34", "n/a", "n/a"]
    assert cells["lost runs"] == ["3", "0", "0"]
    assert cells["write: idle ns"] == ["121.00", "150.00", "158.00"]
    assert cells["core-to-core ns: least - most"] == ["39 - 192", "45 - 48", "n/a"]
    assert "comparison of" not in summary(MACHINE_V9)
    assert "map series" not in out
