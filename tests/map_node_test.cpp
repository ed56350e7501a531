// mlp-map on a machine of several memory nodes: the nodes as sysfs lists them, the node each
// buffer takes (its measuring CPU's own, or --node), the binding of its pages, and what the
// document says of them; on one node, nothing of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_line/options.h"
#include "reports/csv_report.h"
#include "reports/json_report.h"
#include "run/buffers.h"
#include "system/sysfs.h"
#include "units.h"
#include "verdict/run_summary.h"

namespace {

using nlohmann::json;

const std::vector<MemoryNode> TWO_NODES = {{0, {0, 1}, {10, 21}}, {1, {2, 3}, {21, 10}}};

// A machine of four CPUs on the nodes given, the run starting on the first CPU.
SystemFacts facts(const std::vector<MemoryNode>& nodes)
{
    SystemFacts system;
    system.available_bytes = 16 * GIB;
    system.logical_cpus = 4;
    system.current_cpu = 0;
    system.nodes = nodes;
    return system;
}

CommandLine parse(std::vector<const char*> arguments, const SystemFacts& system)
{
    arguments.insert(arguments.begin(), {"mlp-map", "--size", "8M"});
    return parse_command_line(static_cast<int>(arguments.size()), arguments.data(), system);
}

// Where the machine has several nodes, each buffer's is its measuring CPU's own, or the one
// --node names; on one node, or where the system names none, no buffer is bound.
TEST(MemoryNodes, BuffersTakeTheMeasuringCpusNodeOrTheOneNamed)
{
    struct Case {
        const char* what;
        std::vector<const char*> arguments;
        std::vector<MemoryNode> nodes;
        std::vector<int> buffer_nodes;  // per measuring CPU
    };
    const Case cases[] = {
        {"the CPU it starts on", {}, TWO_NODES, {0}},
        {"a CPU of the other node", {"--cpu", "3"}, TWO_NODES, {1}},
        {"CPUs of both nodes", {"--cpus", "1-2"}, TWO_NODES, {0, 1}},
        {"the other node named", {"--node", "1"}, TWO_NODES, {1}},
        {"one node named for CPUs of both", {"--cpus", "1-2", "--node", "0"}, TWO_NODES, {0, 0}},
        {"a CPU of no node listed",
         {"--cpu", "3"},
         {{0, {0}, {10, 21}}, {1, {1}, {21, 10}}},
         {ANY_NODE}},
        {"one node", {"--cpu", "3"}, {{0, {0, 1, 2, 3}, {10}}}, {ANY_NODE}},
        {"one node named", {"--node", "0"}, {{0, {0, 1, 2, 3}, {10}}}, {ANY_NODE}},
        {"no nodes named by the system", {"--node", "0"}, {}, {ANY_NODE}},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse(c.arguments, facts(c.nodes));
        ASSERT_EQ(line.exit_status, 0) << c.what << ": " << line.message;
        ASSERT_EQ(line.settings.cpus.size(), c.buffer_nodes.size()) << c.what;
        for (std::size_t slot = 0; slot < c.buffer_nodes.size(); ++slot)
            EXPECT_EQ(memory_node(line.settings, c.nodes, slot), c.buffer_nodes[slot]) << c.what;
    }
}

// A node that is not there is one line naming --node and the nodes that are, with status 2.
TEST(MemoryNodes, NodeThatIsNotThereIsRefusedInOneLine)
{
    struct Case {
        std::vector<MemoryNode> nodes;
        const char* node;
        const char* message;
    };
    const Case cases[] = {
        {TWO_NODES, "2",
         "mlp-map: --node: node 2 does not exist: this machine's memory nodes are 0-1"},
        {{TWO_NODES[0]},
         "1",
         "mlp-map: --node: node 1 does not exist: this machine has one memory "
         "node, 0"},
        {{}, "1", "mlp-map: --node: node 1 does not exist: this machine has one memory node, 0"},
        {TWO_NODES, "-1", "mlp-map: --node: a node is numbered from 0, not -1"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parse({"--node", c.node}, facts(c.nodes));
        EXPECT_EQ(line.exit_status, 2) << c.node;
        EXPECT_EQ(line.message, c.message);
    }
}

// A made-up sysfs: two nodes with CPUs, one of memory alone, listed out of order beside files
// and folders that are no nodes.
TEST(MemoryNodes, AreReadFromSysfsWithTheirCpusAndDistances)
{
    const std::string root =
        (std::filesystem::temp_directory_path() / ("mlp-map-nodes-" + std::to_string(process_id())))
            .string();
    const auto write = [&](const std::string& path, const std::string& text) {
        const std::filesystem::path file = root + "/devices/system/node/" + path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    };
    write("node1/cpulist", "2-3");
    write("node1/distance", "21 10 28");
    write("node0/cpulist", "0-1,4");
    write("node0/distance", "10 21 17");
    write("node2/cpulist", "");
    write("node2/distance", "17 28 10");
    write("possible", "0-2");
    write("node/cpulist", "5");
    write("nodex/cpulist", "6");

    const std::vector<MemoryNode> nodes = memory_nodes_from_sysfs(root);
    ASSERT_EQ(nodes.size(), 3u);
    const std::vector<std::vector<int>> cpus = {{0, 1, 4}, {2, 3}, {}};
    const std::vector<std::vector<int>> distances = {{10, 21, 17}, {21, 10, 28}, {17, 28, 10}};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(nodes[i].node, static_cast<int>(i));
        EXPECT_EQ(nodes[i].cpus, cpus[i]) << i;
        EXPECT_EQ(nodes[i].distances, distances[i]) << i;
    }
    EXPECT_TRUE(memory_nodes_from_sysfs(root + "/missing").empty());
    std::filesystem::remove_all(root);
}

#if defined(__linux__)

// The CPU the test runs on, the test's thread held there so that the node lists below, made
// around it, stay true; -1 where the system does not say.
int pinned_cpu()
{
    const int own = current_cpu();
    return own >= 0 && pin_to_cpu(own).empty() ? own : -1;
}

// A run of one 64 KiB buffer on CPU `own`, whose node the list given makes the machine's first:
// every machine has memory there. Node 1023 has none anywhere.
MapRun set_up_on(const std::vector<MemoryNode>& nodes, int node, int own, SetUpEnd& end,
                 std::string& failure)
{
    MapRun run;
    run.settings.sizes = {64 * KIB};
    run.settings.pages = {PageSize::small};
    run.settings.kernels = {Kernel::chase};
    run.settings.chains = {1};
    run.settings.steps = 100;
    run.settings.cpus = {own};
    run.settings.node = node;
    run.context.nodes = nodes;
    end = set_up_buffers(run, failure);
    return run;
}

// The pages go where the binding says, read back from the system where it tells; a node named
// that has no memory stops the setup, while the measuring CPU's own, refused, is left to the
// first touch.
TEST(MemoryNodes, BindTheBuffersPages)
{
    const int own = pinned_cpu();
    if (own < 0)
        GTEST_SKIP() << "the system does not say which CPU runs the test, or keep it there";
    // Node 0 holds memory on every Linux machine; an emulator may bind none (qemu's user mode
    // has no mbind).
    Allocation probe = allocate_buffer(64 * KIB, PageSize::small, 0);
    if (probe.bytes == nullptr)
        GTEST_SKIP() << "this system binds no memory to a node: " << probe.error;
    release_buffer(probe);
    struct Case {
        const char* what;
        std::vector<MemoryNode> nodes;
        int node;  // --node
        SetUpEnd end;
        int buffer_node;
        double fraction;  // where the system tells
    };
    const Case cases[] = {
        {"its own node",
         {{0, {own}, {10, 20}}, {1023, {}, {20, 10}}},
         ANY_NODE,
         SetUpEnd::all,
         0,
         1},
        {"the node named", {{0, {}, {10, 20}}, {1023, {own}, {20, 10}}}, 0, SetUpEnd::all, 0, 1},
        {"its own refused",
         {{0, {}, {10, 20}}, {1023, {own}, {20, 10}}},
         ANY_NODE,
         SetUpEnd::all,
         1023,
         0},
        {"a node named without memory",
         {{0, {own}, {10, 20}}, {1023, {}, {20, 10}}},
         1023,
         SetUpEnd::memory_unavailable,
         -1,
         -1},
    };
    for (const Case& c : cases) {
        SetUpEnd end = SetUpEnd::all;
        std::string failure;
        MapRun run = set_up_on(c.nodes, c.node, own, end, failure);
        EXPECT_EQ(end, c.end) << c.what << ": " << failure;
        if (c.end != SetUpEnd::all) {
            EXPECT_EQ(failure.rfind("cannot allocate 64 KiB with 4 KiB pages on node 1023: ", 0),
                      0u)
                << failure;
            EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
            continue;
        }
        ASSERT_EQ(run.buffers.size(), 1u) << c.what;
        EXPECT_EQ(run.buffers[0].node, c.buffer_node) << c.what;
        const std::optional<double> fraction = run.buffers[0].node_fraction;
        EXPECT_TRUE(!fraction || *fraction == c.fraction)
            << c.what << ": " << testing::PrintToString(fraction);
        release_buffers(run);
    }
}

// The document names the nodes, their distances and each buffer's node where there are two or
// more; one node leaves the document and the CSV as they are where the system names none.
TEST(MemoryNodes, DocumentNamesThemOnlyWhereThereAreSeveral)
{
    const int own = pinned_cpu();
    if (own < 0)
        GTEST_SKIP() << "the system does not say which CPU runs the test, or keep it there";
    SetUpEnd end = SetUpEnd::all;
    std::string failure;
    MapRun two =
        set_up_on({{0, {own}, {10, 20}}, {1023, {}, {20, 10}}}, ANY_NODE, own, end, failure);
    ASSERT_EQ(end, SetUpEnd::all) << failure;
    const json document = json::parse(run_json(two, summarise_run(two)));
    const json& context = document["context"];
    EXPECT_EQ(context["memory_node"], 0);
    EXPECT_EQ(context["memory_node_asked"], false);
    ASSERT_EQ(context["memory_nodes"].size(), 2u);
    EXPECT_EQ(context["memory_nodes"][0],
              json({{"node", 0}, {"cpus", {own}}, {"distances", {10, 20}}}));
    EXPECT_EQ(context["memory_nodes"][1]["node"], 1023);
    EXPECT_EQ(document["buffers"][0]["node"], 0);
    EXPECT_TRUE(document["buffers"][0].contains("node_fraction"));
    const std::string csv = run_csv(two, summarise_run(two));
    const std::size_t start = csv.find('\n') + 1;
    const std::string header = csv.substr(0, start);
    const std::string row = csv.substr(start, csv.find('\n', start) - start);
    const auto node_column =
        std::count(header.begin(), header.begin() + header.find(",node,") + 1, ',');
    std::stringstream fields(row);
    std::string field;
    for (long column = 0; column <= node_column; ++column)
        std::getline(fields, field, ',');
    EXPECT_EQ(field, "0") << "the node: " << row;
    release_buffers(two);

    MapRun none = set_up_on({}, ANY_NODE, own, end, failure);
    MapRun one = set_up_on({{0, {own}, {10}}}, ANY_NODE, own, end, failure);
    EXPECT_FALSE(
        json::parse(run_json(one, summarise_run(one)))["context"].contains("memory_nodes"));
    EXPECT_FALSE(json::parse(run_json(one, summarise_run(one)))["buffers"][0].contains("node"));
    EXPECT_EQ(run_json(one, summarise_run(one)), run_json(none, summarise_run(none)));
    EXPECT_EQ(run_csv(one, summarise_run(one)), run_csv(none, summarise_run(none)));
    release_buffers(none);
    release_buffers(one);
}

#endif

}  // namespace
