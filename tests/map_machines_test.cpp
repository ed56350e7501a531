// mlp-map's levels and defaults on the cache descriptions of real processors, written as
// Linux's sysfs lists them (published figures) and read through the code that reads sysfs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command_line/machine_options.h"
#include "command_line/option_values.h"
#include "command_line/options.h"
#include "system/memory_levels.h"
#include "system/sysfs.h"
#include "units.h"

namespace {

namespace fs = std::filesystem;

// One cache of cpuN/cache/indexM/ as sysfs writes it; an empty CPU list where the system does
// not say who shares it (a guest's processor identification).
struct SysfsCache {
    int level;
    const char* type;  // "Data", "Instruction", "Unified"
    const char* size;  // "48K"
    const char* shared_cpu_list;
};

// The rows are filled by position, so a new field must go in the same place in each row and in the
// malformed machine further down.
struct Machine {
    const char* what;
    int logical_cpus;
    int cpu;  // the measuring CPU, whose caches are listed
    std::vector<SysfsCache> caches;
    // What mlp-map makes of them.
    const char* levels;
    // The size of the deepest cache that is believed, or the assumed 32 MiB where there is none.
    std::uint64_t replay_bytes;
    // One size for each level: half of each cache, then for main memory twice its start, but at
    // least 256 MiB. Memory from 420 MiB gives 840 MiB, memory from 48 MiB gives 256 MiB.
    std::vector<std::uint64_t> loaded_sizes;
    // The default map's sizes are the series from 16 KiB to 1 GiB without these steps between
    // levels.
    std::vector<std::uint64_t> steps_left_out;
};

void write_line(const fs::path& path, const std::string& text)
{
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // reader opens it. The folder must exist already, as ofstream makes none.
    std::ofstream(path) << text << "\n";
}

// Writes the CPU's caches under a fresh folder and returns the folder.
fs::path write_sysfs(const Machine& machine, const fs::path& root)
{
    // The machines of one test share a root. Without this, a machine with fewer caches would also
    // be read with the index folders of the one before. A root that does not exist yet is no
    // error.
    fs::remove_all(root);
    const fs::path cache =
        root / "devices" / "system" / "cpu" / ("cpu" + std::to_string(machine.cpu)) / "cache";
    // The folder number is the entry's place in the list, whatever its level, so an instruction
    // cache takes up a number as well.
    for (std::size_t index = 0; index < machine.caches.size(); ++index) {
        const SysfsCache& entry = machine.caches[index];
        const fs::path dir = cache / ("index" + std::to_string(index));
        fs::create_directories(dir);
        write_line(dir / "level", std::to_string(entry.level));
        write_line(dir / "type", entry.type);
        write_line(dir / "size", entry.size);
        write_line(dir / "coherency_line_size", "64");
        // An empty list leaves the file out altogether, which is what the reader meets where
        // sharing is not reported.
        if (entry.shared_cpu_list[0] != '\0')
            write_line(dir / "shared_cpu_list", entry.shared_cpu_list);
    }
    // This matters for the machine without caches, for which the loop makes no folder.
    fs::create_directories(root);
    return root;
}

// Puts the levels into one line that can be compared with a row's text, such as "L1 64 KiB; L2 1
// MiB; last level 32 MiB; memory from 128 MiB". Main memory has a start rather than a size, hence
// its "from".
std::string levels_text(const std::vector<MemoryLevel>& levels)
{
    std::string text;
    for (const MemoryLevel& level : levels) {
        text += (text.empty() ? "" : "; ") + level.name +
                (level.name == "memory" ? " from " : " ") + size_text(level.bytes);
    }
    return text;
}

// Keeps the order of the series. A size in left_out that the series does not contain changes
// nothing and is not reported.
std::vector<std::uint64_t> series_without(const std::vector<std::uint64_t>& left_out)
{
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t size : size_series(16 * KIB, GIB)) {
        if (std::find(left_out.begin(), left_out.end(), size) == left_out.end())
            sizes.push_back(size);
    }
    return sizes;
}

// argv starts with the program's name and holds plain pointers, so the text behind them, such as a
// std::to_string result, must outlive the call. A refused command line fails the test here but
// still returns its settings, so the caller goes on; use parse_command_line itself where a refusal
// is acceptable.
Settings parsed(std::vector<const char*> argv, const SystemFacts& system)
{
    const CommandLine line = parse_command_line(static_cast<int>(argv.size()), argv.data(), system);
    EXPECT_EQ(line.exit_status, 0) << line.message;
    return line.settings;
}

// In each row main memory starts at 4 times the deepest level: 12 MiB gives 48 MiB, 105 MiB gives
// 420 MiB. The first row's 508 MiB L3 is not believed and gives way to an assumed last level of 32
// MiB, as where no cache beyond L2 is reported. The steps left out are those close to a cache's
// size and those between the last cache and main memory. The laptop must stay at index 1, where a
// later test takes it from.
const Machine MACHINES[] = {
    {"2-vCPU AMD EPYC (Zen 5) guest: its L3 a hypervisor's 508 MiB, shared by nobody said",
     2,
     0,
     {{1, "Data", "48K", ""},
      {1, "Instruction", "32K", ""},
      {2, "Unified", "1024K", ""},
      {3, "Unified", "520192K", ""}},
     "L1 48 KiB; L2 1 MiB; last level 32 MiB; memory from 128 MiB",
     32 * MIB,
     {24 * KIB, 512 * KIB, 16 * MIB, 256 * MIB},
     {48 * KIB, MIB, 32 * MIB, 48 * MIB, 64 * MIB, 96 * MIB}},
    {"laptop, Intel Core i7-1165G7: 12 MiB L3 over 8 CPUs",
     8,
     0,
     {{1, "Data", "48K", "0,4"},
      {1, "Instruction", "32K", "0,4"},
      {2, "Unified", "1280K", "0,4"},
      {3, "Unified", "12288K", "0-7"}},
     "L1 48 KiB; L2 1.25 MiB; L3 12 MiB; memory from 48 MiB",
     12 * MIB,
     {24 * KIB, 640 * KIB, 6 * MIB, 256 * MIB},
     {48 * KIB, MIB, 12 * MIB, 16 * MIB, 24 * MIB, 32 * MIB}},
    {"desktop, AMD Ryzen 9 5950X: a 32 MiB L3 for each 16 of its 32 CPUs, SMT",
     32,
     17,
     {{1, "Data", "32K", "1,17"},
      {1, "Instruction", "32K", "1,17"},
      {2, "Unified", "512K", "1,17"},
      {3, "Unified", "32768K", "0-7,16-23"}},
     "L1 32 KiB; L2 512 KiB; L3 32 MiB; memory from 128 MiB",
     32 * MIB,
     {16 * KIB, 256 * KIB, 16 * MIB, 256 * MIB},
     {32 * KIB, 512 * KIB, 32 * MIB, 48 * MIB, 64 * MIB, 96 * MIB}},
    {"server, two Intel Xeon Platinum 8480+ on two nodes: 105 MiB L3 over 112 CPUs each",
     224,
     0,
     {{1, "Data", "48K", "0,112"},
      {1, "Instruction", "32K", "0,112"},
      {2, "Unified", "2048K", "0,112"},
      {3, "Unified", "107520K", "0-55,112-167"}},
     "L1 48 KiB; L2 2 MiB; L3 105 MiB; memory from 420 MiB",
     105 * MIB,
     {24 * KIB, MIB, 105 * MIB / 2, 840 * MIB},
     {48 * KIB, 2 * MIB, 96 * MIB, 128 * MIB, 192 * MIB, 256 * MIB, 384 * MIB}},
    {"server, AMD EPYC 9684X: a stacked 96 MiB L3 for each 16 of its 192 CPUs",
     192,
     8,
     {{1, "Data", "32K", "8,104"},
      {1, "Instruction", "32K", "8,104"},
      {2, "Unified", "1024K", "8,104"},
      {3, "Unified", "98304K", "8-15,104-111"}},
     "L1 32 KiB; L2 1 MiB; L3 96 MiB; memory from 384 MiB",
     96 * MIB,
     {16 * KIB, 512 * KIB, 48 * MIB, 768 * MIB},
     {32 * KIB, MIB, 96 * MIB, 128 * MIB, 192 * MIB, 256 * MIB}},
    {"64-bit ARM server, Ampere Altra Q80-30: L1 and L2 alone, its system cache unreported",
     80,
     3,
     {{1, "Data", "64K", "3"}, {1, "Instruction", "64K", "3"}, {2, "Unified", "1024K", "3"}},
     "L1 64 KiB; L2 1 MiB; last level 32 MiB; memory from 128 MiB",
     32 * MIB,
     {32 * KIB, 512 * KIB, 16 * MIB, 256 * MIB},
     {64 * KIB, MIB, 32 * MIB, 48 * MIB, 64 * MIB, 96 * MIB}},
    {"hybrid, Intel Core i9-12900K measured on a performance core",
     24,
     0,
     {{1, "Data", "48K", "0-1"},
      {1, "Instruction", "32K", "0-1"},
      {2, "Unified", "1280K", "0-1"},
      {3, "Unified", "30720K", "0-23"}},
     "L1 48 KiB; L2 1.25 MiB; L3 30 MiB; memory from 120 MiB",
     30 * MIB,
     {24 * KIB, 640 * KIB, 15 * MIB, 256 * MIB},
     {48 * KIB, MIB, 24 * MIB, 32 * MIB, 48 * MIB, 64 * MIB, 96 * MIB}},
    {"hybrid, Intel Core i9-12900K measured on an efficient core: 2 MiB L2 over 4 cores",
     24,
     16,
     {{1, "Data", "32K", "16"},
      {1, "Instruction", "64K", "16"},
      {2, "Unified", "2048K", "16-19"},
      {3, "Unified", "30720K", "0-23"}},
     "L1 32 KiB; L2 2 MiB; L3 30 MiB; memory from 120 MiB",
     30 * MIB,
     {16 * KIB, MIB, 15 * MIB, 256 * MIB},
     {32 * KIB, 2 * MIB, 24 * MIB, 32 * MIB, 48 * MIB, 64 * MIB, 96 * MIB}},
    {"desktop with a fourth level, Intel Core i7-5775C: 128 MiB of eDRAM",
     8,
     0,
     {{1, "Data", "32K", "0,4"},
      {1, "Instruction", "32K", "0,4"},
      {2, "Unified", "256K", "0,4"},
      {3, "Unified", "6144K", "0-7"},
      {4, "Unified", "131072K", "0-7"}},
     "L1 32 KiB; L2 256 KiB; L3 6 MiB; L4 128 MiB; memory from 512 MiB",
     128 * MIB,
     {16 * KIB, 128 * KIB, 3 * MIB, 64 * MIB, GIB},
     {32 * KIB, 256 * KIB, 6 * MIB, 128 * MIB, 192 * MIB, 256 * MIB, 384 * MIB}},
    {"a machine that reports no cache",
     4,
     0,
     {},
     "last level 32 MiB; memory from 128 MiB",
     32 * MIB,
     {16 * MIB, 256 * MIB},
     {32 * MIB, 48 * MIB, 64 * MIB, 96 * MIB}},
};

}  // namespace

// For each machine: its levels, the replay's depth, the default map's sizes and a loaded
// map's, from the measuring CPU's caches. A default size lies in a level or in main memory.
TEST(RealMachines, GiveLevelsAndDefaultsFromTheirOwnCaches)
{
    // The process id keeps test programs that run at the same time out of each other's folders,
    // and each test has a prefix of its own.
    const fs::path root =
        fs::temp_directory_path() / ("mlp-map-machines-" + std::to_string(process_id()));
    for (const Machine& machine : MACHINES) {
        SCOPED_TRACE(machine.what);
        // The caches go through files and the sysfs reader rather than being built by hand, so the
        // units and the lists of CPUs are parsed as on a real machine.
        const std::vector<CacheLevel> caches =
            caches_from_sysfs(write_sysfs(machine, root).string(), machine.cpu);
        const std::vector<MemoryLevel> levels = memory_levels(caches);
        EXPECT_EQ(levels_text(levels), machine.levels);
        EXPECT_EQ(deepest_replay_bytes(caches), machine.replay_bytes);
        // Who shares each cache, where the system names them: the measuring CPU among them.
        for (const CacheLevel& cache : caches) {
            // Where the list is missing, both are 0, so the check holds for the guest as well.
            EXPECT_EQ(cache.shared_cpus.size(), cache.shared_by_cpus) << cache.level;
            if (!cache.shared_cpus.empty()) {
                EXPECT_NE(
                    std::find(cache.shared_cpus.begin(), cache.shared_cpus.end(), machine.cpu),
                    cache.shared_cpus.end())
                    << cache.level;
            }
        }

        // The facts are filled in by hand, so the sizes do not depend on the machine that runs the
        // test.
        SystemFacts system;
        system.available_bytes = 64 * GIB;
        system.logical_cpus = machine.logical_cpus;
        // The caches are indexed by CPU number and only the measuring CPU's are filled in.
        // Defaults taken from another CPU, say CPU 0 instead of 17, would find no caches and miss
        // the row's sizes.
        system.caches.resize(static_cast<std::size_t>(machine.logical_cpus));
        system.caches[static_cast<std::size_t>(machine.cpu)] = caches;
        const std::string cpu = std::to_string(machine.cpu);
        const Settings plain = parsed({"mlp-map", "--cpu", cpu.c_str()}, system);
        EXPECT_EQ(plain.sizes, series_without(machine.steps_left_out));
        // The load runs on a CPU other than the measuring one: CPU 1 beside CPU 0, CPU 0 beside
        // any other.
        const std::string other = std::to_string(machine.cpu == 0 ? 1 : 0);
        const Settings loaded = parsed(
            {"mlp-map", "--cpu", cpu.c_str(), "--load", "read", "--load-cpus", other.c_str()},
            system);
        EXPECT_EQ(loaded.sizes, machine.loaded_sizes);

        // The list holds addresses, so neither Settings is copied.
        for (const Settings* settings : {&plain, &loaded}) {
            // level_of_size gives an empty name for a size between two levels, where a figure
            // could not be put down to either.
            for (std::uint64_t size : settings->sizes)
                EXPECT_NE(level_of_size(levels, size), "") << size_text(size);
        }
    }
    fs::remove_all(root);
}

// For each machine, the machine map's buffers: on its measuring CPU alone, beyond its deepest
// cache MACHINE_BUFFER_DEPTHS times over; on all its CPUs, within half of the memory however
// many they are, or refused in one line where that cannot hold buffers that read main memory.
TEST(RealMachines, GiveTheMachineMapBuffersBeyondTheirCaches)
{
    const fs::path root =
        fs::temp_directory_path() / ("mlp-map-machine-map-" + std::to_string(process_id()));
    for (const Machine& machine : MACHINES) {
        SCOPED_TRACE(machine.what);
        const std::vector<CacheLevel> caches =
            caches_from_sysfs(write_sysfs(machine, root).string(), machine.cpu);
        SystemFacts system;
        system.available_bytes = 64 * GIB;
        system.logical_cpus = machine.logical_cpus;
        // Here each CPU gets the same caches, since the map of the whole machine runs on all of
        // them.
        system.caches.assign(static_cast<std::size_t>(machine.logical_cpus), caches);
        const std::string cpu = std::to_string(machine.cpu);
        const std::vector<const char*> alone_options = {"mlp-map", "--machine", "--cpus",
                                                        cpu.c_str()};
        const Settings alone = parsed(alone_options, system);
        // An assertion that ends the test, because front() on an empty list is undefined.
        ASSERT_EQ(alone.sizes.size(), 1u);
        // Both lower bounds hold at once, so the larger one decides: MACHINE_BUFFER_BYTES for
        // small caches, the multiple of the deepest cache for large ones.
        EXPECT_GE(alone.sizes.front(), MACHINE_BUFFER_BYTES);
        EXPECT_GE(alone.sizes.front(), MACHINE_BUFFER_DEPTHS * deepest_replay_bytes(caches));
        // Buffers are whole 2 MiB pages.
        EXPECT_EQ(alone.sizes.front() % (2 * MIB), 0u);

        // Without --cpus the map takes as many CPUs as the machine has, though usable_cpus is not
        // filled in here.
        const Settings all = parsed({"mlp-map", "--machine"}, system);
        EXPECT_EQ(all.cpus.size(), static_cast<std::size_t>(machine.logical_cpus));
        EXPECT_GE(all.sizes.front(), LEAST_MACHINE_BUFFER_BYTES);
        // More CPUs share the same memory, so a buffer may shrink from its size on one CPU but not
        // grow.
        EXPECT_LE(all.sizes.front(), alone.sizes.front());
        EXPECT_LE(machine_memory_bytes(all, system), system.available_bytes / 2);

        // The same machine with 2 GiB, of which the map may take 1 GiB. Over 224 CPUs that is less
        // than 5 MiB each, while a few CPUs may still fit.
        system.available_bytes = 2 * GIB;
        const std::vector<const char*> arguments = {"mlp-map", "--machine"};
        const CommandLine small =
            parse_command_line(static_cast<int>(arguments.size()), arguments.data(), system);
        // Either outcome is right, depending on the row's CPUs and caches: a map within half of
        // the memory, or a refusal with status 1 whose message starts with the option at fault.
        if (small.exit_status == 0) {
            EXPECT_LE(machine_memory_bytes(small.settings, system), GIB);
        } else {
            EXPECT_EQ(small.exit_status, 1);
            EXPECT_EQ(small.message.find("mlp-map: --machine: "), 0u) << small.message;
        }
    }
    fs::remove_all(root);
}

// A laptop's 12 MiB L3 believed: 16 and 24 MiB lie between it and main memory, not in an
// assumed last level, and main memory starts at 48 MiB, not 128.
TEST(RealMachines, NameNoLastLevelWhereAThirdLevelIsBelieved)
{
    const fs::path root =
        fs::temp_directory_path() / ("mlp-map-laptop-" + std::to_string(process_id()));
    const Machine& laptop = MACHINES[1];
    const std::vector<MemoryLevel> levels =
        memory_levels(caches_from_sysfs(write_sysfs(laptop, root).string(), laptop.cpu));
    // The bounds follow from the 12 MiB L3: 8 MiB lies within it, and main memory starts at 4
    // times 12, so 48 MiB itself already counts as memory. An empty name stands for a size in no
    // level.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {8 * MIB, "L3"},      {16 * MIB, ""},       {24 * MIB, ""},
        {48 * MIB, "memory"}, {64 * MIB, "memory"}, {256 * MIB, "memory"},
    };
    for (const auto& [size, level] : cases)
        EXPECT_EQ(level_of_size(levels, size), level) << size_text(size);
    fs::remove_all(root);
}

// Each level says which rule named it.
TEST(RealMachines, SayWhichRuleNamedEachLevel)
{
    // The fifth value of a cache is the number of CPUs that share it. The rule mentions it for 8
    // but not for 1 or for 0, which means unknown. A refused cache still leaves its reason in the
    // rule of the level assumed in its place.
    const struct {
        std::vector<CacheLevel> caches;
        std::vector<std::string> rules;
    } cases[] = {
        {{{1, "data", 48 * KIB, 64, 0, {}, "sysconf"},
          {3, "unified", 508 * MIB, 64, 0, {}, "sysconf"}},
         {"reported (sysconf)",
          "assumed: L3 of 508 MiB refused: larger than any one core's cache at one level",
          "from 4 times the largest cache level"}},
        {{{2, "unified", MIB, 64, 1, {}, "sysfs"}, {3, "unified", 12 * MIB, 64, 8, {}, "sysfs"}},
         {"reported (sysfs)", "reported (sysfs), shared by 8 CPUs",
          "from 4 times the largest cache level"}},
        {{}, {"assumed: no cache beyond L2 reported", "from 4 times the largest cache level"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> rules;
        for (const MemoryLevel& level : memory_levels(c.caches))
            rules.push_back(level.rule);
        // Comparing the whole lists also fixes how many levels there are and their order, with
        // main memory last even where no cache is reported.
        EXPECT_EQ(rules, c.rules);
    }
}

// Each cache names the CPUs that share it as its shared_cpu_list gives them, and their count;
// none, and a count of 0, where the list is missing (a guest's caches) or malformed.
TEST(RealMachines, NameTheCpusSharingEachCache)
{
    const fs::path root =
        fs::temp_directory_path() / ("mlp-map-sharing-" + std::to_string(process_id()));
    for (const Machine& machine : MACHINES) {
        SCOPED_TRACE(machine.what);
        const std::vector<CacheLevel> caches =
            caches_from_sysfs(write_sysfs(machine, root).string(), machine.cpu);
        std::vector<std::string> lists;
        for (const SysfsCache& entry : machine.caches) {
            // The reader leaves instruction caches out, so their lists are skipped here too;
            // otherwise the two lists would not line up by index.
            if (std::string(entry.type) != "Instruction")
                lists.push_back(entry.shared_cpu_list);
        }
        // The loop below indexes both lists by the same number, so a difference in length has to
        // end the test first.
        ASSERT_EQ(caches.size(), lists.size());
        for (std::size_t i = 0; i < caches.size(); ++i) {
            // The CPUs are written back as text and must give the very list that was read. This
            // works because the rows use the shortest rising form: "0-1", not "0,1".
            EXPECT_EQ(cpu_list_text(caches[i].shared_cpus), lists[i]) << "L" << caches[i].level;
            EXPECT_EQ(caches[i].shared_by_cpus, caches[i].shared_cpus.size());
        }
    }

    // The first list has a range without an end, the second a range that runs backwards. The
    // expected figures stay empty, as only the sharing is checked.
    const Machine malformed = {"lists that sysfs never writes",
                               4,
                               1,
                               {{1, "Data", "32K", "1-"}, {2, "Unified", "1024K", "3-1"}},
                               "",
                               0,
                               {},
                               {}};
    const std::vector<CacheLevel> caches =
        caches_from_sysfs(write_sysfs(malformed, root).string(), malformed.cpu);
    // A malformed list costs a cache its sharing, not its place: both caches are still returned.
    ASSERT_EQ(caches.size(), 2u);
    for (const CacheLevel& cache : caches) {
        EXPECT_TRUE(cache.shared_cpus.empty()) << "L" << cache.level;
        EXPECT_EQ(cache.shared_by_cpus, 0u);
    }
    fs::remove_all(root);
}
