"""Every fixed figure and name the report tool works with, in one place."""

import re

# The programs' tables.
CHAINS = 64
STEPS_PER_MB = {256: 2684354, 8: 8388608}   # steps per chain of each build
LINE_BYTES = 64         # cache line size assumed for bytes per second
PROGRESS = re.compile(r"Init memory.*?Done \((\d+)\s*MB\)")
NUMBER = re.compile(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")

# A curve's figures and the rules for disturbed chain counts.
KNEE_SHARE = 0.9        # the knee: the first K reaching this share of the peak reads in flight
LONE_CHAIN_TOLERANCE = 0.10     # one chain alone this much slower than the latency is said
RUNNING_TOLERANCE = 0.10        # a running walk this far from the warm K = 1 is said
SLACK = 1.2             # a time this far above what the curve allows was disturbed
NEIGHBOURS = 4          # undisturbed chain counts that set the level a drop is seen by

# mlp-map's documents.
MAP_SCHEMA = "mlp-map"
MAP_SCHEMA_VERSIONS = (1, 2, 3, 4, 5)
# A cell's walk: the chains' (the curve's, and the running K = 1 beside it), or from version
# 4 on a read of every line of the buffer at K = 1, in one random order with every address
# known in advance (the ceiling K chains approach) or in address order (streaming).
CHAIN_WALKS = ("warm", "running")
LINE_WALKS = ("independent", "streaming")
WALKS = CHAIN_WALKS + LINE_WALKS
# What mlp-map found limits a curve's chains (version 4), where its figures allow a verdict.
VERDICTS = ("core", "reads in flight", "page walk", "bandwidth")
# A cell whose samples' upper quartile is this many times the lower or more is unsteady: the
# machine held it at no one level (its figure stays the median).
UNSTEADY_RATIO = 1.5
# The CSV columns read: version 3's (with time_s), and those of the versions before (best_s).
MAP_CSV_NEEDED = ["kernel", "pages", "size_bytes", "k", "walk", "steps", "time_s", "confirmed"]
MAP_CSV_NEEDED_BEFORE_3 = ["kernel", "pages", "size_bytes", "k", "steps", "best_s",
                           "confirmed"]

# Why a cell does not count, as mlp-map names it, and as the summary says it.
FLAG_TEXTS = {"unmeasured": "without a sample",
              "unconfirmed": "unconfirmed by mlp-map"}

# The plot of a map's loaded latency against bandwidth: written beside the map's plot, its
# name the map plot's with this before the extension (map.png: map-latency-bandwidth.png).
BANDWIDTH_PLOT_SUFFIX = "-latency-bandwidth"
# ... and the plot of the chains' throughput against K beside the line reads' ceilings
# (map.png: map-throughput.png).
THROUGHPUT_PLOT_SUFFIX = "-throughput"

# Cache levels from the latency against the size.
STEEP = 1.4         # latency growing faster than this per doubling of the size: a step
STEP_RISE = 1.5     # ... and rising this much over the whole step
NEAR = 2            # a reported cache names a step within this factor of its size
PAGE_WALK_SIZE = 256 * 2 ** 20  # where the page walk's share is told, if measured

# The columns of the CSV exports.
CSV_COLUMNS = ["run", "file", "buffer_mb", "steps", "k", "seconds", "ns_per_read",
               "reads_in_flight", "disturbed", "latency_ns", "latency_k", "one_chain_ns",
               "lone_chain_slower", "peak_reads_in_flight", "peak_k", "knee_k", "reads_per_s",
               "bytes_per_s", "line_bytes", "disturbed_ranges"]
MAP_FIGURE_COLUMNS = ["document", "kernel", "pages", "size_bytes", "k", "walk", "steps",
                      "time_s", "ns_per_read", "loaded_latency_ns", "reads_in_flight", "counts",
                      "flags", "core_limited", "slower_than_history", "fast_state_s",
                      "slow_state_s", "lower_quartile_s", "upper_quartile_s", "latency_ns",
                      "latency_k", "one_chain_ns", "lone_chain_slower", "running_ns",
                      "running_differs", "peak_reads_in_flight", "peak_k", "knee_k",
                      "bytes_per_s", "line_bytes"]
# ... and after them where a map measured its buffers at load levels or on several CPUs.
MAP_CURVE_COLUMNS = ["cpu", "load_delay", "load_bytes_per_s"]
