#include "map_run.h"

#include "memory_units.h"

bool is_complete(const MapRun& run)
{
    return run.stopped_by == StopReason::confirmed || run.stopped_by == StopReason::time_budget;
}

const char* stop_reason_name(StopReason reason)
{
    switch (reason) {
        case StopReason::confirmed:
            return "confirmed";
        case StopReason::time_budget:
            return "time budget";
        case StopReason::interrupt:
            return "interrupt";
        case StopReason::allocation_failure:
            return "allocation failure";
        case StopReason::cpus_unavailable:
            return "CPUs unavailable";
        case StopReason::none:
            break;
    }
    return "";
}

const char* kernel_name(Kernel kernel)
{
    return kernel == Kernel::bytes ? "bytes" : "chase";
}

const char* pages_name(PageSize pages)
{
    return pages == PageSize::large ? "2m" : "4k";
}

const char* page_size_text(PageSize pages)
{
    return pages == PageSize::large ? "2 MiB" : "4 KiB";
}

const char* walk_name(Walk walk)
{
    switch (walk) {
        case Walk::running:
            return "running";
        case Walk::independent:
            return "independent";
        case Walk::streaming:
            return "streaming";
        case Walk::prefetched_streaming:
            return "prefetched streaming";
        case Walk::writes:
            return "writes";
        case Walk::nontemporal_writes:
            return "non-temporal writes";
        case Walk::line_writes:
            return "line writes";
        case Walk::warm:
            break;
    }
    return "warm";
}

const char* load_kind_name(LoadKind kind)
{
    switch (kind) {
        case LoadKind::read:
            return "read";
        case LoadKind::write:
            return "write";
        case LoadKind::copy:
            return "copy";
    }
    return "";
}

std::uint64_t load_line_bytes(LoadKind kind)
{
    return kind == LoadKind::copy ? 2 * LINE_BYTES : LINE_BYTES;
}
