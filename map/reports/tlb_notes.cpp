/*
 * Words the notes once for both the JSON document and the printed tables, so that the two agree in
 * text and order: set-up notes first, then the steps in walk cost, then the reported levels left
 * unmatched.
 */
#include "reports/tlb_notes.h"

#include "units.h"

namespace {

std::string walk_step_note(const TlbLevel& step)
{
    return text_of(
        "beyond %llu pages the walks cost more: %.0f ns at %llu pages against %.0f ns "
        "before (their page tables leave a cache)",
        static_cast<unsigned long long>(step.reach_pages), step.stepped_ns,
        static_cast<unsigned long long>(step.stepped_pages), step.cost_ns);
}

std::string unmatched_note(const UnmatchedTlb& unmatched, const TlbSummary& summary)
{
    const ReportedTlb& tlb = unmatched.tlb;
    const std::string what = text_of("the processor reports L%d with %u entries for %s pages",
                                     tlb.level, tlb.entries, page_size_text(tlb.pages));
    switch (unmatched.reason) {
        case UnmatchedReason::grid_too_short:
            return what + text_of(": the grid ends at %llu pages, too soon to see it",
                                  static_cast<unsigned long long>(
                                      summary.points.empty() ? 0 : summary.points.back().pages));
        case UnmatchedReason::after_walk:
            // The number of levels found serves as the last one's name: with two levels the note
            // says "after L2".
            return what + ": MISMATCH, the cost comes to a walk's after L" +
                   std::to_string(summary.levels.size());
        case UnmatchedReason::no_step:
            // Goes on to the return below the switch, which words this case.
            break;
    }
    return what + ": MISMATCH, no step of the grid matches it";
}

}  // namespace

std::vector<std::string> tlb_notes(const TlbSummary& summary)
{
    // Copied because the summary is const and the other notes are appended to the list.
    std::vector<std::string> notes = summary.setup_notes;
    for (const TlbLevel& step : summary.walk_steps)
        notes.push_back(walk_step_note(step));
    for (const UnmatchedTlb& unmatched : summary.unmatched)
        notes.push_back(unmatched_note(unmatched, summary));
    return notes;
}
