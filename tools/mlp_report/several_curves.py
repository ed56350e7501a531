"""A map with several curves per buffer: the latency and peak against the background
load's rate (a loaded map), and the machine's total reads in flight over the CPUs that
measured together."""

from mlp_report.map_model import LoadedLatency
from mlp_report.model import MachineCurve


def several_curves(mlp_map):
    """Whether the map measured its buffers at load levels or on several CPUs."""
    return mlp_map.loaded or len(mlp_map.cpus) > 1


def counting_flight(buffer):
    """K -> reads in flight of the curve's cells that count (the others have none)."""
    return {k: f for k, f in zip(buffer.curve.ks, buffer.curve.flight) if f is not None}


def buffers_across(series, varying):
    """{(kernel, pages, the other of cpu and load level, size): [(series, SizeFigures)]}
    of the curves that differ only in varying ("cpu" or "load_delay"), in the order met."""
    fixed = "load_delay" if varying == "cpu" else "cpu"
    groups = {}
    for s in series:
        for buffer in s.sizes:
            key = (s.kernel, s.pages, getattr(s, fixed), buffer.size_bytes)
            groups.setdefault(key, []).append((s, buffer))
    return groups


def machine_curves(series):
    """Per kernel, pages, load level and size: the sum over the CPUs of their reads in
    flight at each K, None where a CPU's cell does not count, and the peak of the sums
    (the first K on a tie), none where more than half the sums are missing, as for one
    CPU's curve."""
    curves = []
    for (kernel, pages, load_delay, size), per_cpu in buffers_across(series, "cpu").items():
        counting = [counting_flight(buffer) for _, buffer in per_cpu]
        ks = sorted({k for _, buffer in per_cpu for k in buffer.curve.ks + buffer.unmeasured})
        flight = [sum(c[k] for c in counting) if all(k in c for c in counting) else None
                  for k in ks]
        summed = [(k, f) for k, f in zip(ks, flight) if f is not None] \
            if 2 * flight.count(None) <= len(flight) else []
        peak_k, peak = max(summed, key=lambda kf: kf[1]) if summed else (None, None)
        curves.append(MachineCurve(kernel=kernel, pages=pages, size_bytes=size,
                                   load_delay=load_delay, cpus=[s.cpu for s, _ in per_cpu],
                                   ks=ks, flight=flight, peak=peak, peak_k=peak_k))
    return curves


def cpu_curves(mlp_map, machine):
    """[(cpu, SizeFigures)] of the curves a machine curve of the map sums."""
    return [(s.cpu, buffer) for s in mlp_map.series for buffer in s.sizes
            if (s.kernel, s.pages, s.load_delay, buffer.size_bytes)
            == (machine.kernel, machine.pages, machine.load_delay, machine.size_bytes)]


def loaded_latencies(mlp_map):
    """Per kernel, pages, CPU and size of a loaded map, its curves at each load level,
    the load's rate rising: the latency and peak the load leaves. A level without a rate
    (a run stopped before any of its cells had a sample) comes after those with one, in
    the order of the document's levels."""
    if not mlp_map.loaded:
        return []
    delays = (mlp_map.document.load or {}).get("delays") or []
    order = {delay: delays.index(delay) for delay in delays}

    def place(buffer):
        rate = buffer.load_bytes_per_s
        return (0, rate, 0) if rate is not None else \
            (1, 0, order.get(buffer.load_delay, len(delays)))

    return [LoadedLatency(kernel=kernel, pages=pages, cpu=cpu, size_bytes=size,
                          points=sorted((buffer for _, buffer in levels), key=place))
            for (kernel, pages, cpu, size), levels
            in buffers_across(mlp_map.series, "load_delay").items()]
