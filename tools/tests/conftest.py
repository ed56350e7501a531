"""The report tool's tests import its package, mlp_report, from tools/."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
