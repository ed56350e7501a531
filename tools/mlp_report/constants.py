"""Every fixed figure and name the report tool works with, in one place."""

import re

# The programs' tables, and the chains of mlp-map's bytes kernel, which measures the same.
CHAINS = 64
# The most chains of mlp-map's chase kernel (64 before version 8).
CHASE_CHAINS = 128
STEPS_PER_MIB = {256: 2684354, 8: 8388608}  # steps per chain of each build, by its MiB
LINE_BYTES = 64         # cache line size assumed for bytes per second
PROGRESS = re.compile(r"Init memory.*?Done \((\d+)\s*MB\)")
NUMBER = re.compile(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")

# A curve's figures and the rules for disturbed chain counts. A map's document gives the
# shares and tolerances below in its settings (from version 3), and the report takes those
# (see model.Thresholds); these are for the tables, a CSV and the documents that give none.
KNEE_SHARE = 0.9        # the knee: the first K reaching this share of the peak reads in flight
LONE_CHAIN_TOLERANCE = 0.10     # one chain alone this much slower than the latency is said
RUNNING_TOLERANCE = 0.10        # a running walk this far from the warm K = 1 is said
SLACK = 1.2             # a time this far above what the curve allows was disturbed
NEIGHBOURS = 4          # undisturbed chain counts that set the level a drop is seen by
# A map curve whose peak is at its largest K that counts, more than this share above the K
# before, is still rising: where the core's parallelism runs out was not found. mlp-map says
# it from version 8; for earlier documents the report works it out by the same rule.
STILL_RISING_GAIN = 0.03

# mlp-map's documents.
MAP_SCHEMA = "mlp-map"
MAP_SCHEMA_VERSIONS = (1, 2, 3, 4, 5, 6, 7, 8, 9)
# A cell's walk: the chains' (the curve's, and the running K = 1 beside it), or from version
# 4 on a read of every line of the buffer at K = 1, in one random order with every address
# known in advance (the ceiling K chains approach) or in address order (streaming: the
# hardware's prefetchers alone; from version 8 also prefetched streaming: each line prefetched
# 4 KiB ahead by the reads themselves, and the streaming ceiling is the faster of the two);
# from version 6 also a write of every line at K = 1: plain or non-temporal stores in address
# order, or one 8-byte store a line in the chase cycle's order with every address known in
# advance.
CHAIN_WALKS = ("warm", "running")
READ_WALKS = ("independent", "streaming", "prefetched streaming")
WRITE_WALKS = ("writes", "non-temporal writes", "line writes")
LINE_WALKS = READ_WALKS + WRITE_WALKS
WALKS = CHAIN_WALKS + LINE_WALKS
# Each line walk as a ceiling's name in the text and the plots, and the field of its bytes per
# second in mlp-map's curves and levels and in the exports.
CEILING_NAMES = {"independent": "independent reads", "streaming": "streaming reads",
                 "prefetched streaming": "prefetched streaming reads",
                 "writes": "writes", "non-temporal writes": "non-temporal writes",
                 "line writes": "line writes"}
CEILING_FIELDS = {walk: walk.replace("non-temporal", "nontemporal").replace(" ", "_")
                  + "_bytes_per_s" for walk in LINE_WALKS}
# What mlp-map found limits a curve's chains (version 4), where its figures allow a verdict;
# from version 8 "ceiling passed": the chains pass a ceiling by more than its tolerance and
# no other holds them, so no limit is known.
VERDICTS = ("core", "reads in flight", "page walk", "bandwidth", "ceiling passed")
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
# ... the plot of the chains' peak against the size beside the ceilings, a panel per series
# (map.png: map-ceilings.png) ...
CEILINGS_PLOT_SUFFIX = "-ceilings"
# ... and, asked for with --per-size-panels, the chains' throughput against K beside the line
# reads' ceilings, a panel per size (map.png: map-throughput.png).
THROUGHPUT_PLOT_SUFFIX = "-throughput"
# ... and for TLB maps their own picture (map.png: map-tlb.png).
TLB_PLOT_SUFFIX = "-tlb"
# ... and for machine maps their three: the bandwidth-latency curves of the mixes, the scaling
# over the CPUs and the core-to-core handoffs (map.png: map-machine-latency-bandwidth.png,
# map-machine-scaling.png, map-machine-core-to-core.png).
MACHINE_BANDWIDTH_PLOT_SUFFIX = "-machine-latency-bandwidth"
MACHINE_SCALING_PLOT_SUFFIX = "-machine-scaling"
MACHINE_CORES_PLOT_SUFFIX = "-machine-core-to-core"

# A machine map (mlp-map --machine, version 9): the read/write mixes of the load, in
# mlp-map's order, the flags of its figures, what may limit its chains, its pages and where
# its cache groups come from.
MACHINE_MIXES = ("read", "3:1", "2:1", "1:1", "write")
MACHINE_FLAGS = ("stolen",)
MACHINE_LIMITS = ("bandwidth", "reads in flight")
MACHINE_PAGES = ("4k", "2m")
CACHE_GROUP_SOURCES = ("handoffs", "system")
# The share of the all-CPU streaming the chains of the verdict's CPUs reach, and the steal
# above which mlp-map flags a figure stolen.
VERDICT_CHAINS_SHARE = 0.8
STOLEN_ABOVE = 0.02

# Cache levels from the latency against the size.
STEEP = 1.4         # latency growing faster than this per doubling of the size: a step
STEP_RISE = 1.5     # ... and rising this much over the whole step
NEAR = 2            # a reported cache names a step within this factor of its size
PAGE_WALK_SIZE_BYTES = 256 * 2 ** 20  # where the page walk's share is told, if measured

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
                      "still_rising", "bytes_per_s", "line_bytes"]
# ... after them where a map measured its buffers at load levels or on several CPUs ...
MAP_CURVE_COLUMNS = ["cpu", "load_delay", "load_bytes_per_s"]
# ... and last where a map is of version 6: its curve's ceilings (the streaming ceiling the
# faster of the two streaming reads) and the vector form of the streaming reads and writes.
MAP_CEILING_COLUMNS = ["independent_bytes_per_s", "streaming_bytes_per_s",
                       "prefetched_streaming_bytes_per_s", "streaming_ceiling_bytes_per_s",
                       "independent_lines_per_s", "streaming_lines_per_s",
                       "writes_bytes_per_s", "nontemporal_writes_bytes_per_s",
                       "line_writes_bytes_per_s", "vector_form"]
# ... and for TLB maps, alone, a row per point of their grids.
TLB_COLUMNS = ["document", "page_size", "pages", "span_bytes", "spread_ns", "control_ns",
               "translation_ns", "translation_cycles", "spread_confirmed", "control_confirmed"]
# ... and for machine maps, alone, a row per point of one core's curve, of the scaling, of each
# mix's loaded latency (its mix's figures repeated on each) and per pair of CPUs handing off.
MACHINE_COLUMNS = ["document", "section", "chains", "cpus", "streaming_bytes_per_s",
                   "chains_bytes_per_s", "least_cpu_share", "most_cpu_share", "mix", "reads",
                   "writes", "delay", "load_bytes_per_s", "machine_bytes_per_s", "latency_ns",
                   "one_chain_ns", "bytes_per_s", "saturation_bytes_per_s", "idle_latency_ns",
                   "latency_at_half_ns", "latency_at_90_percent_ns", "reads_in_flight",
                   "steal_fraction", "flags", "from_cpu", "to_cpu", "handoff_ns"]
