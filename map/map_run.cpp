#include "map_run.h"

#include "memory_units.h"

bool is_complete(const MapRun& run)
{
    return run.stopped_by == StopReason::confirmed || run.stopped_by == StopReason::time_budget ||
           run.stopped_by == StopReason::finished;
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
        case StopReason::finished:
            return "finished";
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
