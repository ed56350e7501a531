"""The report tool divides by the programs' steps per chain: for each program's build
constants, the tool, given a table of that buffer size, reports the same number of steps.

    python3 report_steps_test.py TOOL BUILD_CONSTANTS_H...
"""

import csv
import io
import re
import subprocess
import sys


def constant(name, header_text):
    match = re.search(rf"\b{name} = (\d+);", header_text)
    if match is None:
        raise SystemExit(f"no {name} in the build constants")
    return int(match.group(1))


def table(buffer_mb):
    """A run's standard error as the programs print it, every time 0.1 s."""
    lines = ["Init memory...\b\b Done (%dMB)\n{ " % buffer_mb]
    for k in range(1, 65):
        lines.append("0.100000," + ("\n  " if k % 8 == 0 else ""))
    lines.append("\b }\n")
    return "".join(lines)


def reported_steps(tool, buffer_mb):
    result = subprocess.run([sys.executable, tool, "--csv", "-"], input=table(buffer_mb),
                            capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit(f"{tool} failed on a {buffer_mb} MB table:\n{result.stderr}")
    return {int(row["steps"]) for row in csv.DictReader(io.StringIO(result.stdout))}


def main():
    tool, headers = sys.argv[1], sys.argv[2:]
    failures = 0
    for header in headers:
        with open(header, encoding="utf-8") as file:
            text = file.read()
        buffer_mb, steps = constant("TEST_MB", text), constant("CHAIN_STEPS", text)
        reported = reported_steps(tool, buffer_mb)
        if reported == {steps}:
            print(f"ok    {buffer_mb} MB: {steps} steps per chain")
        else:
            print(f"FAIL  {buffer_mb} MB: {header} has {steps} steps per chain, "
                  f"the report tool uses {sorted(reported)}")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
