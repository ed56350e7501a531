#include "system/system.h"

std::optional<double> thread_cpu_seconds()
{
    return std::nullopt;
}
