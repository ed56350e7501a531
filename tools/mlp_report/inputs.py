"""Reading the files given: each a captured table or an mlp-map document, each named as
briefly as tells them apart, with its figures."""

import os
import sys

from mlp_report.constants import CHAINS, STEPS_PER_MIB
from mlp_report.curves import curve_figures
from mlp_report.map_input import is_map_csv, is_map_json, parse_map
from mlp_report.maps import figured_map, series_figures
from mlp_report.model import InputError, Run
from mlp_report.table_input import parse


def read_inputs(files, steps, line_bytes):
    """(runs, maps, error lines) of the files, each with its figures; a file in error
    gives nothing. steps: the steps per chain given, or None for the builds' own."""
    tables, documents, errors = [], [], []
    for file in map(os.fspath, files):
        name = "stdin" if file == "-" else file
        try:
            data = read_file(file)
            if is_map_json(data) or is_map_csv(data):
                document = parse_map(data, name, file)
                documents.append((document, series_figures(document, line_bytes)))
                continue
            found = parse(data, name, file)
            tables += [(table, steps_of(table, steps, name)) for table in found]
        except OSError as e:
            errors.append(f"{name}: cannot read: {e.strerror or e}")
        except InputError as e:
            errors.append(str(e))
    names = labels([(table.file, table.place) for table, _ in tables]
                   + [(document.file, 1) for document, _ in documents])
    runs = [Run(table=table, steps=table_steps, label=label,
                curve=curve_figures(list(range(1, CHAINS + 1)), table.seconds, table_steps,
                                    line_bytes))
            for (table, table_steps), label in zip(tables, names)]
    maps = [figured_map(document, label, sized)
            for (document, sized), label in zip(documents, names[len(tables):])]
    return runs, maps, errors


def read_file(file):
    """The bytes of a file, or of standard input for "-"."""
    if file == "-":
        return sys.stdin.buffer.read()
    with open(file, "rb") as f:
        return f.read()


def steps_of(table, steps, name):
    """The steps per chain of the table's build: those given, or its buffer size's."""
    found = steps or STEPS_PER_MIB.get(table.mib)
    if found is None:
        raise InputError(
            f"{name}: line {table.line}: unknown buffer size {table.mib}MB "
            f"(known: 256MB, 8MB); give the steps per chain with --steps N")
    return found


def labels(sources):
    """A short name per (file, place in the file): the file's name, with as much of the
    path as tells the files apart, "(run N)" after a later run in its file, and "[N]"
    after a name met before."""
    parts = {file: (["stdin"] if file == "-" else os.path.normpath(file).split(os.sep))
             for file, _ in sources}
    depth = dict.fromkeys(parts, 1)

    def tail(file):
        return "/".join(parts[file][-depth[file]:])

    grown = True
    while grown:
        grown = False
        files_by_tail = {}
        for file in parts:
            files_by_tail.setdefault(tail(file), []).append(file)
        for same in files_by_tail.values():
            if len(same) == 1:
                continue
            for file in same:
                if depth[file] < len(parts[file]):
                    depth[file] += 1
                    grown = True
    seen, out = {}, []
    for file, place in sources:
        label = tail(file) + (f" (run {place})" if place > 1 else "")
        seen[label] = seen.get(label, 0) + 1
        out.append(label if seen[label] == 1 else f"{label} [{seen[label]}]")
    return out
