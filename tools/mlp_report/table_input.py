"""Reading the tables that mlp256 and mlp8 print on standard error."""

import re

from mlp_report.constants import CHAINS, NUMBER, PROGRESS
from mlp_report.formatting import short
from mlp_report.model import InputError, Table


def lines_of(data):
    """Split raw bytes into lines, taking CR LF or LF, applying backspaces."""
    text = data.decode("utf-8", errors="replace")
    out = []
    for raw in re.split(r"\r\n|\n|\r", text):
        kept = []
        for ch in raw:
            if ch == "\b":
                if kept:
                    kept.pop()
            else:
                kept.append(ch)
        out.append("".join(kept))
    if out and out[-1] == "":
        out.pop()   # text after the last line end
    return out


def parse(data, name, file=None):
    """Return the complete tables in one capture; raise InputError otherwise."""
    lines = lines_of(data)
    if not any(line.strip() for line in lines):
        raise InputError(f"{name}: empty input")
    tables = []
    state = "out"
    start = values = None
    for num, line in enumerate(lines, 1):
        if state == "table" and "Init memory" in line:
            raise InputError(
                f"{name}: line {num}: a new run starts before the table of the run "
                f"at line {start} is complete ({len(values)} of {CHAINS} values)")
        if state == "out":
            if "Init memory" not in line:
                continue            # text outside a run is ignored
            match = PROGRESS.search(line)
            if not match:
                raise InputError(
                    f"{name}: line {num}: run cut off during 'Init memory...' "
                    f"(no 'Done (NMB)')")
            mib, start, state = int(match.group(1)), num, "head"
        elif state == "head":
            body = line.strip()
            if not body:
                continue
            if not body.startswith("{"):
                raise InputError(
                    f"{name}: line {num}: expected the table '{{' after the progress "
                    f"line at line {start}, found {short(body)}")
            values, state = [], "table"
            line = body[1:]
        if state == "table":
            body, closed, rest = line.partition("}")
            pieces = body.split(",")
            tail = pieces[-1].strip()   # a value with no comma yet
            for piece in pieces:
                piece = piece.strip()
                if not piece:
                    continue
                if not NUMBER.fullmatch(piece):
                    raise InputError(
                        f"{name}: line {num}: {short(piece)} is not a time "
                        f"(value {len(values) + 1} of the table)")
                values.append(piece)
            if closed:
                if rest.strip():
                    raise InputError(
                        f"{name}: line {num}: unexpected {short(rest)} after '}}'")
                if len(values) != CHAINS:
                    raise InputError(
                        f"{name}: line {num}: the table of the run at line {start} "
                        f"has {len(values)} values, expected {CHAINS}")
                place = len(tables) + 1
                title = name if place == 1 else f"{name} (run {place})"
                tables.append(Table(file=file or name, title=title, place=place, mib=mib,
                                    line=start, texts=values))
                state = "out"
    end = len(lines)
    if state == "head":
        raise InputError(
            f"{name}: run at line {start} cut off after the progress line "
            f"(line {end} is the last): no table")
    if state == "table":
        cut = ""
        if tail:
            values.pop()
            cut = f" and {short(tail)} cut short"
        raise InputError(
            f"{name}: table of the run at line {start} cut off at line {end}: "
            f"{len(values)} of {CHAINS} values{cut}, no closing '}}'")
    if not tables:
        raise InputError(
            f"{name}: no 'Init memory... Done (NMB)' line: "
            f"not the standard error of mlp256 or mlp8")
    return tables
