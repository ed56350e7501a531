#include "system/sysfs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "units.h"

namespace {

// "48K", "1024K", "32M" as sysfs writes cache sizes.
std::uint64_t parse_size(const std::string& text)
{
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    switch (end != nullptr ? *end : '\0') {
        case 'K':
            return value << 10;
        case 'M':
            return value << 20;
        case 'G':
            return value << 30;
        default:
            return value;
    }
}

// "0-3,8" -> 0, 1, 2, 3, 8; none where the list is missing or malformed.
std::vector<int> read_cpu_list(const std::string& list)
{
    std::vector<int> cpus;
    if (list.empty() || !parse_cpu_list(list, cpus).empty())
        return {};
    return cpus;
}

}  // namespace

std::string field_of(const std::string& path, const std::string& key)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name == key) {
            const std::size_t start = line.find_first_not_of(" \t", colon + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "";
}

std::string read_first_line(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

std::vector<CacheLevel> caches_from_sysfs(const std::string& root, int cpu)
{
    std::vector<CacheLevel> caches;
    const std::string dir = root + "/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/";
    for (int index = 0;; ++index) {
        const std::string entry = dir + "index" + std::to_string(index) + "/";
        const std::string level = read_first_line(entry + "level");
        if (level.empty())
            break;
        const std::string type = read_first_line(entry + "type");
        if (type == "Instruction")
            continue;
        CacheLevel cache;
        cache.level = std::atoi(level.c_str());
        cache.type = type == "Data" ? "data" : "unified";
        cache.size_bytes = parse_size(read_first_line(entry + "size"));
        cache.line_bytes = static_cast<std::uint32_t>(
            std::atoi(read_first_line(entry + "coherency_line_size").c_str()));
        cache.shared_cpus = read_cpu_list(read_first_line(entry + "shared_cpu_list"));
        cache.shared_by_cpus = static_cast<std::uint32_t>(cache.shared_cpus.size());
        cache.source = "sysfs";
        caches.push_back(cache);
    }
    return caches;
}

std::vector<MemoryNode> memory_nodes_from_sysfs(const std::string& root)
{
    const std::filesystem::path dir = root + "/devices/system/node";
    std::vector<MemoryNode> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= 4 || name.compare(0, 4, "node") != 0 ||
            name.find_first_not_of("0123456789", 4) != std::string::npos)
            continue;
        MemoryNode node;
        node.node = std::atoi(name.c_str() + 4);
        // A node of memory alone (no CPUs) has an empty list.
        const std::string cpus = read_first_line(entry.path().string() + "/cpulist");
        if (!cpus.empty() && !parse_cpu_list(cpus, node.cpus).empty())
            node.cpus.clear();
        std::stringstream distances(read_first_line(entry.path().string() + "/distance"));
        for (int distance = 0; distances >> distance;)
            node.distances.push_back(distance);
        nodes.push_back(node);
    }
    std::sort(nodes.begin(), nodes.end(),
              [](const MemoryNode& a, const MemoryNode& b) { return a.node < b.node; });
    return nodes;
}
