"""Every fixed figure and name the report tool works with, in one place."""

import re

# The programs' tables.
CHAINS = 64
STEPS_PER_MB = {256: 2684354, 8: 8388608}   # steps per chain of each build
LINE_BYTES = 64         # cache line size assumed for bytes per second
PROGRESS = re.compile(r"Init memory.*?Done \((\d+)\s*MB\)")
NUMBER = re.compile(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")

# A curve's figures and the rules for disturbed chain counts.
PLATEAU = 0.95          # the knee: reads in flight within 5 % of the peak
SLACK = 1.2             # a time this far above what the curve allows was disturbed
NEIGHBOURS = 4          # undisturbed chain counts that set the level a drop is seen by

# mlp-map's documents.
MAP_SCHEMA = "mlp-map"
MAP_SCHEMA_VERSIONS = (1, 2)
CONFIRM_TOLERANCE = 0.03    # mlp-map's own, where the document does not say (a CSV)
MAP_CSV_NEEDED = ["kernel", "pages", "size_bytes", "k", "steps", "best_s", "confirmed"]

# Why a cell does not count, as mlp-map names it, and as the summary says it.
FLAG_TEXTS = {"unmeasured": "without a sample",
              "unconfirmed": "unconfirmed by mlp-map",
              "slower_than_history": "slower than the machine's earlier runs",
              "more_in_flight_than_chains": "with more reads in flight than chains",
              "no_latency": "in a size whose K = 1 does not count"}

# Cache levels from the latency against the size.
STEEP = 1.4         # latency growing faster than this per doubling of the size: a step
STEP_RISE = 1.5     # ... and rising this much over the whole step
NEAR = 2            # a reported cache names a step within this factor of its size
PAGE_WALK_SIZE = 256 * 2 ** 20  # where the page walk's share is told, if measured

# The columns of the CSV exports.
CSV_COLUMNS = ["run", "file", "buffer_mb", "steps", "k", "seconds", "ns_per_read",
               "reads_in_flight", "disturbed", "latency_ns", "peak_reads_in_flight",
               "peak_k", "knee_k", "reads_per_s", "bytes_per_s", "line_bytes",
               "disturbed_ranges"]
MAP_FIGURE_COLUMNS = ["document", "kernel", "pages", "size_bytes", "k", "steps", "best_s",
                      "ns_per_read", "reads_in_flight", "counts", "flags", "core_limited",
                      "latency_ns", "peak_reads_in_flight", "peak_k", "knee_k", "bytes_per_s"]
# ... and after them where a map measured its buffers at load levels or on several CPUs.
MAP_CURVE_COLUMNS = ["cpu", "load_delay", "load_bytes_per_s"]
