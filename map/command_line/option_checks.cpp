/*
 * Turns the parsed options into the settings of one run and stops at the first option it must
 * refuse. read_options calls the readers one after another; each writes its part of the settings
 * and returns a Refusal, and a later reader runs only while that refusal is empty. The order
 * carries data: pages, kernels and the memory a load leaves are settled before the sizes are read,
 * and sizes and chain counts before the default time budget counts the cells. The --machine run
 * takes a shorter path of outputs, machine and ceilings. After a refusal the settings may be
 * partly changed.
 */
#include "command_line/option_checks.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "command_line/cpu_choice.h"
#include "command_line/machine_options.h"
#include "command_line/map_shape.h"
#include "command_line/option_values.h"
#include "files/files.h"
#include "run/buffers.h"
#include "run/schedule.h"
#include "tlb/tlb_run.h"
#include "units.h"

namespace {

// large_page_reason is empty where 2 MiB pages can be had and otherwise says why not. Page names
// are taken in either case, kernel names just as spelled here.
Refusal read_pages_and_kernels(Settings& settings, const GivenOptions& given,
                               const std::string& large_page_reason)
{
    const std::string pages = lower_case(given.pages);
    if (pages == "4k")
        settings.pages = {PageSize::small};
    else if (pages == "2m")
        settings.pages = {PageSize::large};
    else if (pages == "both")
        settings.pages = {PageSize::small, PageSize::large};
    else
        return {"--pages", "'" + pages + "' is not 4k, 2m or both"};
    settings.pages_asked = was_given(given, "--pages");
    // Without 2 MiB pages an explicit 2m or both is refused, but a default falls back: with
    // --pages absent, the settings end as small pages alone, whatever the branches above chose.
    if (!large_page_reason.empty()) {
        // Not a bad option but what this system lacks, as with a size that cannot be had.
        if (settings.pages_asked && pages != "4k") {
            return {"--pages", "2 MiB pages cannot be had: " + large_page_reason,
                    EXIT_FAILURE_DURING_RUN};
        }
        settings.pages = {PageSize::small};
    }
    if (given.kernel == "chase")
        settings.kernels = {Kernel::chase};
    else if (given.kernel == "bytes")
        settings.kernels = {Kernel::bytes};
    else if (given.kernel == "both")
        settings.kernels = {Kernel::chase, Kernel::bytes};
    else
        return {"--kernel", "'" + given.kernel + "' is not chase, bytes or both"};
    return {};
}

// The CPUs, and the memory that the load's buffers leave the run's own.
Refusal read_cpus_and_load(Settings& settings, const GivenOptions& given, const SystemFacts& system)
{
    // An absent --cpu goes on as nullopt, which keeps it apart from an explicit --cpu 0.
    const CpuOptions cpu_options{
        was_given(given, "--cpu") ? std::optional<int>(given.cpu) : std::nullopt, given.cpus,
        given.load, given.load_cpus};
    const Refusal refusal = choose_cpus(settings, cpu_options, system);
    if (is_refused(refusal))
        return refusal;
    // One buffer for each load CPU: 8 CPUs with 256 MiB each take 2 GiB, so 6 GiB available become
    // 4 GiB for the run. Without load CPUs the product is 0 and the available memory is passed on
    // whole.
    const std::uint64_t load_bytes = settings.load_buffer_bytes * settings.load_cpus.size();
    settings.available_bytes = system.available_bytes;
    // An available_bytes of 0 skips the comparison, which would otherwise refuse every load.
    if (load_bytes > 0 && system.available_bytes > 0) {
        // Equality is refused too, as nothing would be left for the measured buffers. Past this
        // check the unsigned subtraction below cannot wrap.
        if (load_bytes >= system.available_bytes) {
            return {"--load",
                    "its buffers take " + size_text(load_bytes) + "; only " +
                        size_text(system.available_bytes) + " of memory is available",
                    EXIT_FAILURE_DURING_RUN};
        }
        settings.available_bytes -= load_bytes;
    }
    return {};
}

// --node: a node the system names, or 0 where it names none.
Refusal read_node(Settings& settings, const GivenOptions& given, const SystemFacts& system)
{
    if (!was_given(given, "--node"))
        return {};
    // Negative numbers must go first: the search below casts to unsigned, where -1 would become
    // 4294967295.
    if (given.node < 0)
        return {"--node", "a node is numbered from 0, not " + std::to_string(given.node)};
    std::vector<std::uint32_t> numbers;
    for (const MemoryNode& node : system.nodes)
        numbers.push_back(static_cast<std::uint32_t>(node.node));
    // With the added 0 the list is never empty, so the message below has a node to name, and a
    // size of 1 picks its singular wording.
    if (numbers.empty())
        numbers.push_back(0);
    if (std::find(numbers.begin(), numbers.end(), static_cast<std::uint32_t>(given.node)) ==
        numbers.end()) {
        return {"--node", "node " + std::to_string(given.node) + " does not exist: " +
                              (numbers.size() == 1 ? "this machine has one memory node, "
                                                   : "this machine's memory nodes are ") +
                              chain_ranges(numbers)};
    }
    settings.node = given.node;
    return {};
}

// Settles the three output paths, then checks that no two of them name one file. The history path
// must be final before that comparison, since the default path is protected as much as a given
// one.
Refusal read_outputs(Settings& settings, const GivenOptions& given)
{
    if (settings.json_path == STANDARD_OUTPUT && settings.csv_path == STANDARD_OUTPUT)
        return {"--csv", "standard output holds the JSON document already"};
    settings.history_asked = was_given(given, "--history");
    if (given.no_history && settings.history_asked)
        return {"--no-history", "cannot go with --history"};
    // An empty path stands for no history, and the comparison below passes over it.
    if (given.no_history)
        settings.history_path.clear();
    else if (!settings.history_asked)
        settings.history_path = default_history_path();
    // One file, one output: a second would write over the first, or over the history.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--history", &settings.history_path},
        {"--json", &settings.json_path},
        {"--csv", &settings.csv_path}};
    // Each path is held against those before it in the table: JSON against the history, then CSV
    // against the history and JSON. The history at index 0 has nothing before it, so the loop
    // starts at 1.
    for (std::size_t later = 1; later < std::size(outputs); ++later) {
        const std::string& path = *outputs[later].second;
        if (path.empty() || path == STANDARD_OUTPUT)
            continue;
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const std::string& other = *outputs[earlier].second;
            if (other.empty() || !same_file(path, other))
                continue;
            // Index 0 is the history. It is called by its option only if that was given; otherwise
            // the message speaks of the default file, which the user never typed.
            const std::string holder = earlier > 0
                                           ? std::string("the file of ") + outputs[earlier].first
                                       : settings.history_asked ? "the file of --history"
                                                                : "the default history's file";
            return {outputs[later].first, "'" + path + "' is " + holder + " already: " +
                                              (earlier > 0 ? "each output needs a file of its own"
                                                           : "the history is never written over")};
        }
    }
    return {};
}

// Each limit applies only to an option that was given, so the starting values of the settings pass
// unchecked.
Refusal read_run_lengths(Settings& settings, const GivenOptions& given)
{
    const bool steps_given = was_given(given, "--steps");
    const bool sample_ms_given = was_given(given, "--sample-ms");
    if (steps_given && settings.steps == 0)
        return {"--steps", "a chain takes at least one step"};
    // The range is written negated so that NaN, for which both comparisons are false, is refused
    // as well.
    if (sample_ms_given && !(given.sample_ms >= 0.01 && given.sample_ms <= 10000))
        return {"--sample-ms", "a timed run takes from 0.01 to 10000 ms"};
    if (sample_ms_given && steps_given)
        return {"--sample-ms", "cannot go with --steps"};
    settings.sample_s = given.sample_ms / 1000;
    // An explicit 0 has to be refused here, because read_options takes a budget of 0 as one not
    // given and puts the default in its place.
    if (was_given(given, "--time-budget") && !(settings.time_budget_s > 0))
        return {"--time-budget", "the budget must be more than 0 seconds"};
    return {};
}

// --vector: a form the machine runs, by default its widest; --writes.
Refusal read_ceilings(Settings& settings, const GivenOptions& given, const SystemFacts& system)
{
    const std::vector<VectorForm>& forms = system.vector_forms;
    // The last form is taken as the widest, so system.vector_forms must run from the narrowest to
    // the widest.
    settings.widest_vector_form = forms.empty() ? VectorForm::plain : forms.back();
    settings.vector_form = settings.widest_vector_form;
    if (!given.vector_form.empty()) {
        VectorForm asked = VectorForm::plain;
        if (!parse_vector_form(lower_case(given.vector_form), asked))
            return {"--vector",
                    "'" + given.vector_form + "' is not avx512, avx2, sse2, sve, neon or plain"};
        // A known form may still be one this machine lacks, such as neon on x86-64; the refusal
        // then lists the forms that do run.
        if (std::find(forms.begin(), forms.end(), asked) == forms.end()) {
            std::string runnable;
            for (VectorForm form : forms)
                runnable += (runnable.empty() ? "" : ", ") + std::string(vector_form_name(form));
            return {"--vector", std::string(vector_form_name(asked)) +
                                    " is not run here: this processor and system run " + runnable};
        }
        settings.vector_form = asked;
    }
    const Refusal refusal = parse_writes(given.writes, settings.write_walks);
    if (is_refused(refusal))
        return refusal;
    // C++ has no non-temporal store of its own: the plain form writes only through the caches.
    if (settings.vector_form == VectorForm::plain) {
        const auto nontemporal = std::find(settings.write_walks.begin(), settings.write_walks.end(),
                                           Walk::nontemporal_writes);
        if (nontemporal != settings.write_walks.end() && given.writes != "all")
            return {"--writes", "non-temporal writes need a vector form, not plain"};
        if (nontemporal != settings.write_walks.end())
            settings.write_walks.erase(nontemporal);
    }
    return {};
}

}  // namespace

Refusal read_options(Settings& settings, const GivenOptions& given, const SystemFacts& system)
{
    // The --machine run returns from here, so the page, CPU, node, run-length and size readers
    // called below, and the default time budget, do not apply to it.
    if (settings.machine) {
        Refusal refusal = read_outputs(settings, given);
        if (!is_refused(refusal))
            refusal = read_machine(settings, given, system);
        return is_refused(refusal) ? refusal : read_ceilings(settings, given, system);
    }
    // --quick goes first so that the later steps see what it sets: a budget from it is no longer 0
    // when the default is chosen at the end.
    Refusal refusal = settings.quick ? read_quick(settings, given) : Refusal{};
    if (!is_refused(refusal))
        refusal = read_pages_and_kernels(settings, given, system.large_page_reason);
    if (!is_refused(refusal))
        refusal = read_cpus_and_load(settings, given, system);
    if (!is_refused(refusal))
        refusal = read_node(settings, given, system);
    if (!is_refused(refusal))
        refusal = read_outputs(settings, given);
    if (!is_refused(refusal))
        refusal = read_run_lengths(settings, given);
    // read_tlb runs only with --tlb, so without this check a stray --tlb-pages would be passed
    // over in silence.
    if (!is_refused(refusal) && !settings.tlb && was_given(given, "--tlb-pages"))
        refusal = {"--tlb-pages", "goes with --tlb only"};
    if (!is_refused(refusal)) {
        refusal = settings.tlb ? read_tlb(settings, given)
                               : read_sizes_and_chains(settings, given, system);
    }
    if (!is_refused(refusal))
        refusal = read_ceilings(settings, given, system);
    if (is_refused(refusal))
        return refusal;
    // A budget of 0 still means none given. The TLB map has a fixed one; the caches' map derives
    // its own from the number of cells, so 20 buffers at 12 chain counts count as 240. Sizes,
    // pages, kernels and chains must be settled by now, or plan_buffers would count the wrong
    // buffers.
    if (settings.time_budget_s == 0 && settings.tlb) {
        settings.time_budget_s = TLB_TIME_BUDGET_S;
    } else if (settings.time_budget_s == 0) {
        // The CPUs of --cpus measure a cell together: one visit for all of them.
        settings.time_budget_s = default_time_budget(
            plan_buffers(settings).size() * settings.chains.size(), load_levels(settings));
    }
    return {};
}
