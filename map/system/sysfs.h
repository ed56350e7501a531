// What Linux's sysfs says of the caches and the memory nodes, read under a root folder that the
// caller gives: the system's own (/sys) on Linux, a made-up tree of a real machine's
// description in the tests. Plain file reading, so that the tests run on every system.
#pragma once

#include <string>
#include <vector>

#include "system/system.h"

inline constexpr const char* SYSFS_ROOT = "/sys";

// The first line of a file, or empty where there is none.
std::string read_first_line(const std::string& path);

// The value of "key" in a "key : value" file such as /proc/cpuinfo, or empty.
std::string field_of(const std::string& path, const std::string& key);

// The data and unified caches of one CPU, as devices/system/cpu/cpuN/cache/indexM/ under the
// root lists them; empty where it lists none.
std::vector<CacheLevel> caches_from_sysfs(const std::string& root, int cpu);

// The memory nodes, by number, as devices/system/node/nodeN/ (cpulist, distance) under the
// root lists them; empty where it lists none.
std::vector<MemoryNode> memory_nodes_from_sysfs(const std::string& root);
