/*
 * Prints a machine run as text for a terminal, section by section: scaling with its verdict,
 * loaded latency, the handoff matrix, the groups and the eviction checks. A section whose
 * measurements are missing mostly prints nothing, so a run on one CPU gives a shorter report. As
 * in the JSON, the run's lists and the summary's are joined by index and must match in length.
 * Missing figures are turned into "-" before printing, so the column widths hold.
 */
#include "reports/machine_table.h"

#include <string>

#include "units.h"

namespace {

// The matrix is printed up to this many CPUs; beyond, its rows pass a terminal's width and the
// documents hold it.
constexpr std::size_t MOST_PRINTED_CPUS = 32;

// A figure to a tenth, "-" where none; the table's formats give the widths.
std::string gb_text(std::optional<double> bytes_per_s)
{
    // 9.83e9 gives "9.8"; a measured 0 gives "0.0", not "-".
    return bytes_per_s ? text_of("%.1f", *bytes_per_s / 1e9) : "-";
}

std::string ns_text(std::optional<double> ns)
{
    return ns ? text_of("%.1f", *ns) : "-";
}

// Made to be joined to the end of a line: two spaces lead it, and it is empty where nothing is
// flagged. A share of 0.034 gives "  3.4 % stolen". The fraction must be set whenever stolen is
// true.
std::string stolen_text(bool stolen, std::optional<double> fraction)
{
    return stolen ? text_of("  %.1f %% stolen", *fraction * 100) : "";
}

// Two groups come out as two braced CPU lists with a space between.
std::string groups_text(const std::vector<std::vector<int>>& groups)
{
    std::string text;
    for (const std::vector<int>& group : groups)
        text += (text.empty() ? "{" : " {") + cpu_list_text(group) + "}";
    return text;
}

void print_scaling(std::FILE* out, const MachineRun& machine, const MachineMapSummary& summary)
{
    // The first point's latency is printed as that of a read alone, so the list must start with
    // the point of one chain.
    if (!machine.one_core.empty()) {
        std::fprintf(
            out, "One core (CPU %d) on main memory: %.1f ns a read alone; knee at K = %u\n",
            machine.cpus.front(), machine.one_core.front().latency_ns, machine.knee_chains);
    }
    std::fprintf(out, "\nCPUs  streaming GB/s  chains GB/s  least share  most share\n");
    for (std::size_t index = 0; index < machine.scaling.size(); ++index) {
        const ScalingPoint& point = machine.scaling[index];
        // A missing share prints as 0.000, while a missing rate prints as "-".
        std::fprintf(out, "%4zu  %14s  %11s  %11.3f  %10.3f%s\n", point.cpus,
                     gb_text(point.streaming_bytes_per_s).c_str(),
                     gb_text(point.chains_bytes_per_s).c_str(), point.least_cpu_share.value_or(0),
                     point.most_cpu_share.value_or(0),
                     stolen_text(summary.scaling_stolen[index], point.steal_fraction).c_str());
    }
    // One point alone cannot show whether the streaming grows, so nothing is said of it.
    if (machine.scaling.size() > 1) {
        if (summary.saturation_cpus)
            std::fprintf(out, "The streaming stops growing from %zu CPUs.\n",
                         *summary.saturation_cpus);
        else
            std::fprintf(out, "The streaming still grows at %zu CPUs.\n",
                         machine.scaling.back().cpus);
    }
    const MachineVerdict& verdict = summary.verdict;
    // The verdict is the last thing printed here, so leaving early drops nothing else.
    if (!verdict.limit)
        return;
    if (*verdict.limit == MachineLimit::bandwidth) {
        // Where no CPU count came with the verdict, the last scaling point's count is named
        // instead. chains_share must be set whenever there is a limit.
        std::fprintf(out,
                     "Verdict: bandwidth. All CPUs' chains reach %.2f of their streaming: the "
                     "memory's bandwidth limits them, from %zu CPUs on.\n",
                     *verdict.chains_share, verdict.cpus.value_or(machine.scaling.back().cpus));
    } else {
        // Taken for any limit other than bandwidth, so a new kind of limit would need its own
        // branch.
        std::fprintf(out,
                     "Verdict: reads in flight. All CPUs' chains reach %.2f of their streaming: "
                     "each core's reads in flight limit them, not the memory.\n",
                     *verdict.chains_share);
    }
}

// Shows the one-chain latencies in brief; the single points are left to the documents.
void print_mixes(std::FILE* out, const MachineRun& machine, const MachineMapSummary& summary)
{
    if (machine.mixes.empty())
        return;
    std::fprintf(out,
                 "\nLoaded latency of CPU %d's chains (one chain; K = %u beside it in the "
                 "documents)\n",
                 machine.cpus.front(), machine.knee_chains);
    std::fprintf(out,
                 "mix    points  idle ns  saturation GB/s  ns at 50 %%  ns at 90 %%  reads in "
                 "flight\n");
    for (std::size_t index = 0; index < machine.mixes.size(); ++index) {
        const MixCurve& curve = machine.mixes[index];
        const MixSummary& mix = summary.mixes[index];
        // The count is of the points up to saturation, not of all in the curve. The text made
        // inside the conditional lives until the call ends, so its c_str() is still good when it
        // is printed.
        std::fprintf(out, "%-5s  %6zu  %7s  %15s  %10s  %10s  %15s%s\n", curve.mix.c_str(),
                     mix.points_to_saturation, ns_text(mix.idle_latency_ns).c_str(),
                     gb_text(mix.saturation_bytes_per_s).c_str(),
                     ns_text(mix.latency_at_half_ns).c_str(),
                     ns_text(mix.latency_at_90_percent_ns).c_str(),
                     mix.reads_in_flight ? text_of("%.0f", *mix.reads_in_flight).c_str() : "-",
                     stolen_text(mix.stolen, curve.steal_fraction).c_str());
    }
}

void print_matrix(std::FILE* out, const MachineRun& machine, const MachineMapSummary& summary)
{
    const std::vector<int>& cpus = machine.handoffs.cpus;
    const std::size_t n = cpus.size();
    // One CPU has no partner, and without rounds there is no median to show.
    if (n < 2 || machine.handoffs.rounds_ns.empty())
        return;
    std::fprintf(out,
                 "\nHanding a modified line between CPUs: ns, half a round trip, the median of "
                 "%zu rounds%s\n",
                 machine.handoffs.rounds_ns.size(),
                 stolen_text(summary.handoffs_stolen, machine.steal_fraction).c_str());
    // A row takes 4 characters for its CPU and 5 for each cell, so 32 CPUs make 164.
    if (n <= MOST_PRINTED_CPUS) {
        // Four blanks stand over the column of CPU numbers that begins each row.
        std::fprintf(out, "    ");
        for (int cpu : cpus)
            std::fprintf(out, " %4d", cpu);
        std::fprintf(out, "\n");
        for (std::size_t from = 0; from < n; ++from) {
            std::fprintf(out, "%4d", cpus[from]);
            for (std::size_t to = 0; to < n; ++to) {
                // from picks the row and to the cell within it; the indexes are positions in cpus,
                // while the headings show the CPU numbers.
                const std::optional<double> ns = summary.handoff_ns[from * n + to];
                std::fprintf(out, " %4s", ns ? text_of("%.0f", *ns).c_str() : "-");
            }
            std::fprintf(out, "\n");
        }
    } else {
        std::fprintf(out, "(%zu CPUs: the matrix is in the JSON and CSV documents)\n", n);
    }
}

void print_groups(std::FILE* out, const MachineRun& machine, const MachineMapSummary& summary)
{
    // Without handoffs the system's groups are not printed either, though the JSON has them.
    if (machine.handoffs.rounds_ns.empty())
        return;
    const CacheGroups& groups = summary.groups;
    if (groups.tiers.empty())
        std::fprintf(out, "The handoffs show no groups: every pair alike.\n");
    for (const HandoffTier& tier : groups.tiers) {
        std::fprintf(out, "Groups by handoffs below %.0f ns: %s\n", tier.below_ns,
                     groups_text(tier.groups).c_str());
    }
    // Said once for all tiers, as the count belongs to the summary and not to one boundary.
    if (groups.unsteady_pairs > 0) {
        std::fprintf(out,
                     "%d pairs fell on both sides of a boundary in different rounds: the groups "
                     "moved during the run.\n",
                     groups.unsteady_pairs);
    }
    // The system's claim stands beside what the timings say, so a disagreement can be seen.
    for (const ReportedGroups& reported : groups.reported) {
        std::fprintf(
            out, "The system: L%d shared by %s: %s\n", reported.level,
            groups_text(reported.groups).c_str(),
            reported.handoffs_agree ? "the handoffs agree" : "the handoffs do not agree (flagged)");
    }
}

// The first test asks whether there is an answer at all, the second what it is; swapping them
// would read an empty optional.
const char* eviction_text(std::optional<bool> evicted)
{
    return !evicted   ? "not known"
           : *evicted ? "evicted: they share it"
                      : "kept: they do not share it";
}

void print_evictions(std::FILE* out, const MachineRun& machine, const MachineMapSummary& summary)
{
    for (std::size_t index = 0; index < machine.evictions.size(); ++index) {
        const EvictionCheck& check = machine.evictions[index];
        const EvictionVerdict& verdict = summary.evictions[index];
        std::fprintf(out, "L%d check: a %s buffer read %s ns a line alone\n", check.level,
                     size_text(check.buffer_bytes).c_str(), ns_text(check.alone_ns).c_str());
        // Pairs each load with its own verdict. The loads are held by pointer so that the address
        // can tell the group from the others when the line is worded.
        const std::pair<const EvictionLoad*, std::optional<bool>> loads[] = {
            {&check.group, verdict.by_group}, {&check.others, verdict.by_others}};
        for (const auto& [load, evicted] : loads) {
            // A load without CPUs was not run, so it gets no line.
            if (load->cpus.empty())
                continue;
            std::fprintf(out, "  %s ns while %s %s streamed: %s\n",
                         ns_text(load->loaded_ns).c_str(),
                         load == &check.group ? "its group" : "the others",
                         cpu_list_text(load->cpus).c_str(), eviction_text(evicted));
        }
    }
}

}  // namespace

// The order of the calls is the order of the report. The helpers keep no state between them, but
// the later sections read as going on from the earlier: the groups follow the matrix they are
// drawn from.
void print_machine_tables(std::FILE* out, const MachineRun& machine,
                          const MachineMapSummary& summary)
{
    std::fprintf(out, "mlp-map --machine: %zu CPU%s (%s), a %s buffer each on %s pages\n",
                 machine.cpus.size(), machine.cpus.size() == 1 ? "" : "s",
                 cpu_list_text(machine.cpus).c_str(), size_text(machine.buffer_bytes).c_str(),
                 page_size_text(machine.pages));
    if (machine.cpus.size() == 1)
        std::fprintf(out, "One CPU: no load and no handoffs, which need two.\n");
    print_scaling(out, machine, summary);
    print_mixes(out, machine, summary);
    print_matrix(out, machine, summary);
    print_groups(out, machine, summary);
    print_evictions(out, machine, summary);
    // Comes last because it qualifies the figures above it as a whole, not one table.
    if (machine.lost_runs > 0) {
        std::fprintf(out,
                     "%d timed runs lost their CPU to other work in every try: their figures are "
                     "slower than the memory's.\n",
                     machine.lost_runs);
    }
}
