// mlp-map's options as the command line gives them, for the checks that read them into the
// settings once all are known.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "map_run.h"

struct GivenOptions {
    std::string sizes;
    std::string pages = "both";
    std::string kernel = "chase";
    std::string chains;
    double sample_ms = DEFAULT_SAMPLE_S * 1000;
    int cpu = -1;
    std::string cpus;
    std::string load;
    std::string load_cpus;
    int node = ANY_NODE;
    bool no_history = false;
    std::string vector_form;
    std::string writes = "all";
    std::uint64_t tlb_pages = 0;
    std::vector<std::string> named;  // the options on the command line, such as "--pages"
};

inline bool was_given(const GivenOptions& given, const char* option)
{
    return std::find(given.named.begin(), given.named.end(), option) != given.named.end();
}
