// What Linux's sysfs says of the caches, read under a root folder that the caller gives: the
// system's own (/sys/devices/system/cpu) on Linux, a made-up tree of a real processor's
// description in the tests. Plain file reading, so that the tests run on every system.
#pragma once

#include <string>
#include <vector>

#include "system/system.h"

inline constexpr const char* SYSFS_CPU_ROOT = "/sys/devices/system/cpu";

// The first line of a file, or empty where there is none.
std::string read_first_line(const std::string& path);

// The data and unified caches of one CPU, as cpuN/cache/indexM/ under cpu_root lists them;
// empty where it lists none.
std::vector<CacheLevel> caches_from_sysfs(const std::string& cpu_root, int cpu);
