// Whole runs of mlp-map: on a small buffer the checksums it writes against models of both
// kernels, its document and the bytes of its files; what an explicit request for 2 MiB pages,
// a bad option, an unwritable file, a size that cannot be had and Ctrl-C leave behind. Runs
// the Linux build, or the one named in MLP_MAP_PROGRAM started through MLP_RUNNER (Wine,
// qemu-aarch64): the same checksums there show the same kernels on every system.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "chase_chains.h"
#include "chase_cycle.h"
#include "map_runs.h"
#include "reference_chains.h"
#include "scratch_folder.h"
#include "system/system.h"
#include "test_support.h"
#include "units.h"

namespace {

constexpr std::size_t MAP_BYTES = 64 * 1024;
constexpr std::uint32_t MAP_STEPS = 1000;
const std::string SMALL_MAP =
    "--size 64K --kernel both --chains 1,2,63,64 --steps 1000 --time-budget 0.5";

// Runs mlp-map in a fresh folder with --json map.json and --csv map.csv added.
Outcome run_map(const std::string& arguments)
{
    char pattern[] = "/tmp/mlp-map-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return {};
    }
    const Outcome outcome = run_map_in(pattern, arguments + " --json map.json --csv map.csv");
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
    return outcome;
}

// Where the chase kernel's K chains end after the buffer's walk has gone on `walked` steps,
// as the sum of their line numbers: chain j of K stands at position cycle_length * j / K of
// the cycle, ahead of the walk, and moves one position a step.
std::uint64_t chase_model(const std::vector<std::uint32_t>& cycle, std::uint32_t k,
                          std::uint64_t walked)
{
    std::uint64_t sum = 0;
    for (std::uint32_t j = 0; j < k; ++j) {
        sum += cycle[(cycle.size() * j / k + walked) % cycle.size()];
    }
    return sum;
}

// The first 8-byte word of line `line`, as the chase buffer holds it.
std::uint64_t line_word(const std::vector<unsigned char>& lines, std::uint64_t line)
{
    std::uint64_t word;
    std::memcpy(&word, lines.data() + line * LINE_BYTES, sizeof word);
    return word;
}

// The sum of the first words of `count` lines in the cycle's order from position `start`.
std::uint64_t independent_model(const std::vector<unsigned char>& lines,
                                const std::vector<std::uint32_t>& cycle, std::uint64_t start,
                                std::uint64_t count)
{
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < count; ++i)
        sum += line_word(lines, cycle[(start + i) % cycle.size()]);
    return sum;
}

// The sum of every 8-byte word of `count` lines in address order from line `start`.
std::uint64_t streaming_model(const std::vector<unsigned char>& lines, std::uint64_t start,
                              std::uint64_t count)
{
    const std::uint64_t line_count = lines.size() / LINE_BYTES;
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t line = (start + i) % line_count;
        for (std::uint64_t word = 0; word < LINE_BYTES / 8; ++word) {
            std::uint64_t value;
            std::memcpy(&value, lines.data() + line * LINE_BYTES + word * 8, sizeof value);
            sum += value;
        }
    }
    return sum;
}

// The checksum of each chase cell's last run, from the models: every run of the chains and
// of the independent reads goes on one walk of the buffer's cycle, in the order the samples
// began, by the steps of its cell (the buffer fits the caches, so no untimed walk comes
// between, but a running cell's whole cycle, which leaves every chain where it stood); the
// streaming reads and writes go round the buffer in address order, from its first line, and
// the line writes go on the walk of the cycle; a write's checksum is the lines it wrote, and it
// leaves the lines as they were. Keyed by pages, K and walk.
using ChaseKey = std::tuple<std::string, std::uint32_t, std::string>;
std::map<ChaseKey, std::uint64_t> chase_checksums(const nlohmann::json& document,
                                                  const std::vector<unsigned char>& lines,
                                                  const std::vector<std::uint32_t>& cycle)
{
    std::map<std::string,
             std::vector<std::tuple<double, std::uint32_t, std::uint32_t, std::string>>>
        runs;
    for (const nlohmann::json& cell : document["cells"]) {
        if (cell["kernel"] != "chase")
            continue;
        for (const nlohmann::json& began : cell["sample_times_s"])
            runs[cell["pages"]].emplace_back(began.get<double>(), cell["k"], cell["steps"],
                                             cell["walk"]);
    }
    std::map<ChaseKey, std::uint64_t> checksums;
    for (auto& [pages, samples] : runs) {
        std::sort(samples.begin(), samples.end());
        std::uint64_t walked = 0;
        std::uint64_t streamed = 0;
        for (const auto& [began, k, steps, walk] : samples) {
            std::uint64_t& checksum = checksums[{pages, k, walk}];
            if (walk == "streaming" || walk == "prefetched streaming") {
                checksum = streaming_model(lines, streamed, steps);
                streamed += steps;
            } else if (walk == "writes" || walk == "non-temporal writes") {
                checksum = steps;
                streamed += steps;
            } else if (walk == "line writes") {
                checksum = steps;
                walked += steps;
            } else if (walk == "independent") {
                checksum = independent_model(lines, cycle, walked, steps);
                walked += steps;
            } else {
                walked += steps;
                checksum = chase_model(cycle, k, walked);
            }
        }
    }
    return checksums;
}

class SmallMap : public testing::Test {
protected:
    static void SetUpTestSuite() { run_ = run_map(SMALL_MAP); }
    static Outcome run_;
};

Outcome SmallMap::run_;

TEST_F(SmallMap, ChecksumsEqualTheModelsOfBothKernels)
{
    ASSERT_EQ(run_.exit_status, 0) << run_.err;
    const nlohmann::json document = nlohmann::json::parse(run_.json);
    EXPECT_TRUE(document["complete"].get<bool>());
    std::vector<unsigned char> lines(MAP_BYTES);
    const std::vector<std::uint32_t> cycle = lay_chase_cycle(lines.data(), lines.size(), 1);
    const auto byte_checksums = reference_checksums(MAP_STEPS);
    const auto chase = chase_checksums(document, lines, cycle);

    // Every cell's checksum, in the order of the CSV's rows after its header.
    std::string csv_checksums;
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::uint64_t>>> ceiling_offsets;
    std::size_t checked = 0;
    for (const nlohmann::json& cell : document["cells"]) {
        const auto k = cell["k"].get<std::uint32_t>();
        const auto checksum = cell["checksum"].get<std::uint64_t>();
        const std::string kernel = cell["kernel"];
        if (kernel == "bytes") {
            EXPECT_EQ(checksum, byte_checksums[k - 1]) << "bytes kernel, K = " << k;
        } else if (cell["walk"] == "independent" || cell["walk"] == "streaming" ||
                   cell["walk"] == "prefetched streaming") {
            // Each line's first word holds the address of the next line of the cycle, which
            // the program's buffer and the model's lie at apart: each run's sum differs from
            // the model's by its lines times that distance.
            const std::uint64_t off = checksum - chase.at({cell["pages"], k, cell["walk"]});
            ceiling_offsets[cell["pages"]].emplace_back(off, cell["steps"].get<std::uint64_t>());
        } else {
            EXPECT_EQ(checksum, chase.at({cell["pages"], k, cell["walk"]}))
                << "chase kernel, K = " << k << ", " << cell["walk"];
        }
        csv_checksums += std::to_string(checksum) + "\n";
        ++checked;
    }
    for (const auto& [pages, offsets] : ceiling_offsets) {
        ASSERT_EQ(offsets.size(), 3u) << pages;
        const auto [independent, independent_lines] = offsets[0];
        for (std::size_t streaming_form = 1; streaming_form < 3; ++streaming_form) {
            const auto [streaming, streaming_lines] = offsets[streaming_form];
            EXPECT_EQ(independent * streaming_lines, streaming * independent_lines)
                << pages
                << ": the independent and streaming reads' sums do not both match the "
                   "models";
        }
    }
    // Both kernels, on 4 KiB pages and also on 2 MiB pages where the system gives them; the
    // chase buffers, replayed, also walked running at K = 1, read by independent and by both
    // streaming reads and written three ways.
    const std::size_t buffers = document["buffers"].size();
    EXPECT_TRUE(buffers == 2 || buffers == 4) << buffers << " buffers";
    EXPECT_EQ(checked, 4 * buffers + 7 * buffers / 2);

    // The checksum is the eighteenth column.
    std::stringstream rows(run_.csv.substr(run_.csv.find('\n') + 1));
    std::string from_csv;
    for (std::string row; std::getline(rows, row);) {
        std::stringstream fields(row);
        std::string field;
        for (int column = 0; column < 18; ++column) {
            std::getline(fields, field, ',');
        }
        from_csv += field + "\n";
    }
    EXPECT_EQ(from_csv, csv_checksums);
}

// Written as bytes, not text: a Windows build ends their lines as a Linux build does.
TEST_F(SmallMap, FilesEndTheirLinesWithLineFeedsAlone)
{
    for (const std::string* text : {&run_.json, &run_.csv}) {
        ASSERT_FALSE(text->empty());
        EXPECT_EQ(text->find('\r'), std::string::npos);
        EXPECT_EQ(text->back(), '\n');
    }
}

TEST_F(SmallMap, DocumentNamesItsSchemaContextAndColumns)
{
    const nlohmann::json document = nlohmann::json::parse(run_.json);
    EXPECT_EQ(document["schema"], "mlp-map");
    EXPECT_EQ(document["schema_version"], 9);
    for (const char* field : {"date", "cpu_model", "caches", "pinned_cpu", "load_before",
                              "measuring_cpus", "load_cpus", "vector_form"}) {
        EXPECT_TRUE(document["context"].contains(field)) << field;
    }
    for (const nlohmann::json& cell : document["cells"]) {
        EXPECT_FALSE(cell["samples_s"].empty()) << cell.dump();
        EXPECT_EQ(cell["sample_rounds"].size(), cell["samples_s"].size()) << cell.dump();
        EXPECT_EQ(cell["sample_times_s"].size(), cell["samples_s"].size()) << cell.dump();
        EXPECT_EQ(cell["steps"], MAP_STEPS);
        EXPECT_TRUE(cell["calibration"].is_null()) << "--steps calibrates nothing";
    }
    EXPECT_EQ(document["curves"].size(), document["buffers"].size());
    for (const nlohmann::json& curve : document["curves"]) {
        for (const char* field :
             {"level", "latency_cycles", "one_chain_cycles", "independent_ns_per_read",
              "independent_bytes_per_s", "streaming_bytes_per_s", "independent_lines_per_s",
              "streaming_lines_per_s", "verdict", "verdict_evidence"})
            EXPECT_TRUE(curve.contains(field)) << field;
        // The chase kernel's buffers are read by independent and streaming reads and written
        // too: 64 bytes a line.
        for (const char* ceiling : {"streaming_bytes_per_s", "writes_bytes_per_s",
                                    "nontemporal_writes_bytes_per_s", "line_writes_bytes_per_s"})
            EXPECT_EQ(curve[ceiling].is_null(), curve["kernel"] == "bytes") << ceiling;
        if (curve["kernel"] == "chase") {
            EXPECT_DOUBLE_EQ(curve["streaming_lines_per_s"].get<double>() * 64,
                             curve["streaming_bytes_per_s"].get<double>());
        }
    }
    const nlohmann::json& form = document["context"]["vector_form"];
    EXPECT_EQ(form["forced"], false);
    EXPECT_EQ(form["name"], form["widest"]);
    EXPECT_EQ(document["settings"]["writes"],
              nlohmann::json::array({"writes", "non-temporal writes", "line writes"}));
    ASSERT_EQ(document["core_clock"].size(), 1u);
    EXPECT_GT(document["core_clock"][0]["hz"].get<double>(), 0);
    EXPECT_TRUE(document["levels"].is_array());
    EXPECT_EQ(run_.csv.substr(0, run_.csv.find('\n')),
              "kernel,pages,size_bytes,large_page_fraction,k,walk,steps,time_s,fastest_s,median_s,"
              "samples,slow_samples,lower_quartile_s,upper_quartile_s,fast_state_s,slow_state_s,"
              "slow_state_share,checksum,confirmed,"
              "ns_per_read,loaded_latency_ns,reads_in_flight,reference_ns_per_read,"
              "slower_than_history,reference_runs,core_limited,counts,flags,cpu,load_delay,"
              "load_bytes_per_s,latency_ns,latency_k,peak_reads_in_flight,peak_k,knee_k,"
              "bytes_per_s,level,latency_cycles,independent_bytes_per_s,streaming_bytes_per_s,"
              "verdict,node,independent_lines_per_s,streaming_lines_per_s,writes_bytes_per_s,"
              "nontemporal_writes_bytes_per_s,line_writes_bytes_per_s,vector_form,still_rising,"
              "prefetched_streaming_bytes_per_s,streaming_ceiling_bytes_per_s");
    EXPECT_EQ(std::count(run_.csv.begin(), run_.csv.end(), '\n'), 1 + document["cells"].size());
}

// Where the system gives 2 MiB pages the run measures them; where it cannot (Windows without
// the "Lock pages in memory" privilege, as under Wine; Linux with transparent huge pages
// off), one line says why, with exit status 1, and no file is written.
TEST(ExplicitLargePages, RunOrSayWhyInOneLine)
{
    const Outcome run = run_map("--pages 2m --size 4M --chains 1 --steps 100 --time-budget 0.2");
    if (run.exit_status == 0) {
        const nlohmann::json document = nlohmann::json::parse(run.json);
        EXPECT_EQ(document["buffers"][0]["pages"], "2m");
        return;
    }
    EXPECT_EQ(run.exit_status, 1) << run.err;
    const std::string start = "mlp-map: --pages: 2 MiB pages cannot be had: ";
    EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_TRUE(run.json.empty());
    EXPECT_TRUE(run.csv.empty());
}

TEST_F(MapProgram, RefusesBadInputWithOneLineBeforeMeasuring)
{
    struct Case {
        const char* arguments;
        const char* named;
    };
    const Case cases[] = {
        {"--size 0 --json map.json", "--size"},
        {"--chains 1-129 --json map.json", "--chains"},
        {"--kernel none --json map.json", "--kernel"},
        {"--time-budget 0 --json map.json", "--time-budget"},
        {"--size 64K --json missing/map.json", "--json"},
        {"--size 64K --json map.json --csv missing/map.csv", "--csv"},
        {"--size 64K --cpu 100000 --json map.json", "--cpu"},
        {"--size 64K --json map.json --history missing/h.json", "--history"},
        {"--size 64K --json map.json --history notes.txt", "--history"},
        {"--size 64K --json map.json --history h.json --no-history", "--no-history"},
        // 64 chains on one line would read it side by side.
        {"--size 64 --chains 1,64 --json map.json", "--chains"},
        {"--size 64K --sample-ms 0 --json map.json", "--sample-ms"},
        {"--size 64K --sample-ms 2 --steps 100 --json map.json", "--sample-ms"},
        {"--size 64K --cpu -1 --json map.json", "--cpu"},
        {"--size 64K --node 4096 --json map.json", "--node"},
        {"--size 64K --json - --csv -", "--csv"},
        // One file, one output: neither another output nor the history is written over.
        {"--size 64K --json map.json --csv map.json", "--csv"},
        {"--size 64K --json map.json --csv ./map.json", "--csv"},
        {"--size 64K --history h.json --json h.json", "--json"},
        {"--size 64K --history h.json --json map.json --csv h.json", "--csv"},
        // The TLB map takes its own grid, of one CPU, and keeps no history.
        {"--tlb --size 64K --json map.json", "--size"},
        {"--tlb --history h.json --json map.json", "--history"},
        {"--tlb --tlb-pages 4 --json map.json", "--tlb-pages"},
        {"--size 64K --tlb-pages 64 --json map.json", "--tlb-pages"},
    };
    std::ofstream(path("notes.txt")) << "not a history\n";
    const std::string history =
        R"({"schema": "mlp-map-history", "schema_version": 3, "cells": []})";
    std::ofstream(path("h.json")) << history;
    for (const Case& c : cases) {
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.exit_status, 2) << c.arguments;
        EXPECT_EQ(result.err.find(c.named), 9u) << result.err;  // after "mlp-map: "
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_FALSE(exists(path("map.json"))) << c.arguments;
    }
    std::ifstream kept(path("h.json"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), history);
}

// A run keeps its confirmed figures in the history; a later run slower than the recent runs'
// median is flagged in every output, its figures still standing, and adds its own figures to
// the history, leaving another machine's as they were. Which cells a run confirms depends on
// the clock (emulators' are noisy), so the test follows the run's own confirmations and writes
// the history for the second run itself.
TEST_F(MapProgram, HistoryFlagsCellsSlowerThanRecentRunsAndKeepsTheirFigures)
{
    const std::string arguments =
        "--size 64K --pages 4k --chains 1,8 --steps 100000 "
        "--time-budget 2 --history h.json --json map.json --csv map.csv";
    const Outcome first = run(arguments);
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const nlohmann::json first_document = nlohmann::json::parse(first.json);
    const nlohmann::json written = nlohmann::json::parse(read_file(path("h.json")));
    std::size_t confirmed = 0;
    nlohmann::json earlier = nlohmann::json::array();
    for (const nlohmann::json& cell : first_document["cells"]) {
        EXPECT_TRUE(cell["reference_ns_per_read"].is_null());
        EXPECT_FALSE(cell["slower_than_history"]);
        if (cell["confirmed"]) {
            const nlohmann::json& kept = written["cells"][confirmed++];
            EXPECT_EQ(kept["k"], cell["k"]);
            EXPECT_EQ(kept["walk"], cell["walk"]);
            EXPECT_EQ(
                kept["recent"],
                nlohmann::json::parse(R"([{"date": )" + first_document["context"]["date"].dump() +
                                      R"(, "ns_per_read": )" + cell["ns_per_read"].dump() + "}]"));
        }
        const double quarter = cell["ns_per_read"].get<double>() / 4;
        earlier.push_back({{"host_name", first_document["context"]["host_name"]},
                           {"cpu_model", first_document["context"]["cpu_model"]},
                           {"kernel", "chase"},
                           {"pages", "4k"},
                           {"walk", cell["walk"]},
                           {"size_bytes", MAP_BYTES},
                           {"k", cell["k"]},
                           {"recent",
                            {{{"date", "earlier"}, {"ns_per_read", quarter}},
                             {{"date", "later"}, {"ns_per_read", quarter}}}}});
        // A walk in address order is kept with its loads' and stores' form.
        if (cell["walk"] == "streaming" || cell["walk"] == "prefetched streaming" ||
            cell["walk"] == "writes" || cell["walk"] == "non-temporal writes") {
            EXPECT_EQ(written["cells"][confirmed - 1]["vector_form"],
                      first_document["context"]["vector_form"]["name"]);
            earlier.back()["vector_form"] = first_document["context"]["vector_form"]["name"];
        }
    }
    EXPECT_EQ(written["cells"].size(), confirmed) << written.dump();

    nlohmann::json elsewhere = earlier[0];
    elsewhere["host_name"] = "another machine";
    elsewhere["recent"][0]["ns_per_read"] = 1e-3;
    earlier.push_back(elsewhere);
    nlohmann::json history = {
        {"schema", "mlp-map-history"}, {"schema_version", 4}, {"cells", earlier}};
    std::ofstream(path("h.json")) << history.dump();

    const Outcome second = run(arguments);
    ASSERT_EQ(second.exit_status, 0) << second.err;
    const nlohmann::json second_document = nlohmann::json::parse(second.json);
    for (const nlohmann::json& cell : second_document["cells"]) {
        EXPECT_TRUE(cell["slower_than_history"]) << cell.dump();
        EXPECT_EQ(cell["counts"], cell["confirmed"]) << cell.dump();
    }
    EXPECT_GT(second_document["history_ratio"].get<double>(), 2) << second.out;
    EXPECT_NE(second.out.find("slower than before"), std::string::npos) << second.out;
    const std::size_t cells = second_document["cells"].size();
    EXPECT_NE(second.out.find(std::to_string(cells) + " of " + std::to_string(cells) +
                              " cells measured before on this machine by 2 recent runs; this run"),
              std::string::npos)
        << second.out;
    std::stringstream rows(second.csv.substr(second.csv.find('\n') + 1));
    for (std::string row; std::getline(rows, row);)
        EXPECT_NE(row.find(",1,2,"), std::string::npos) << "slower, by 2 runs: " << row;
    // The recent figures stay; a run that confirmed a cell adds its own.
    for (std::size_t i = 0; i < cells; ++i) {
        const nlohmann::json& cell = second_document["cells"][i];
        if (cell["confirmed"])
            history["cells"][i]["recent"].push_back({{"date", second_document["context"]["date"]},
                                                     {"ns_per_read", cell["ns_per_read"]}});
    }
    EXPECT_EQ(nlohmann::json::parse(read_file(path("h.json"))), history);
}

TEST_F(MapProgram, SizeThatCannotBeHadEndsWithStatus1AndKeepsWhatWasMeasured)
{
    const Outcome result =
        run("--size 64K,4096G --pages 4k --chains 1 --steps 1000 --time-budget 1 "
            "--json map.json");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("cannot allocate 4 TiB"), std::string::npos) << result.err;
    const nlohmann::json document = nlohmann::json::parse(result.json);
    EXPECT_FALSE(document["complete"]);
    EXPECT_EQ(document["stopped_by"], "allocation failure");
    // warm, running, independent reads, both streaming reads, and the three writes
    ASSERT_EQ(document["cells"].size(), 8u);
    for (const nlohmann::json& cell : document["cells"]) {
        EXPECT_EQ(cell["size_bytes"], 65536);
        EXPECT_FALSE(cell["samples_s"].empty());
    }
}

// With no buffer at all there is nothing to measure: one line and status 1 at once, rather
// than empty rounds for the whole budget.
TEST_F(MapProgram, NoBufferAtAllEndsAtOnce)
{
    const Outcome result = run("--size 4096G --pages 4k --chains 1 --json map.json");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_LT(result.seconds, 10);
    EXPECT_EQ(result.err.find("mlp-map: cannot allocate 4 TiB"), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_FALSE(exists(path("map.json")));
}

// Without K = 1 a curve still has its latency, the least per-chain latency of the chain counts
// it has, and reads in flight; only one chain's own latency is none, and the table prints "-"
// for it rather than a figure.
TEST_F(MapProgram, CurveWithoutOneChainHasItsFiguresButOneChains)
{
    const Outcome result =
        run("--size 64K --pages 4k --chains 2,4 --steps 1000 --time-budget 0.3 --json map.json");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out.find("-1.00"), std::string::npos) << result.out;
    const nlohmann::json document = nlohmann::json::parse(result.json);
    const nlohmann::json& curve = document["curves"][0];
    EXPECT_TRUE(curve["one_chain_ns"].is_null());
    EXPECT_TRUE(curve["running_ns"].is_null());
    if (!curve["latency_ns"].is_null()) {
        EXPECT_LE(curve["peak_reads_in_flight"].get<double>(), curve["peak_k"].get<double>());
    }
    // two chain counts and the six ceilings, no running walk
    EXPECT_EQ(document["cells"].size(), 8u);
}

// Ctrl-C and a termination request alike: the shell's status for the signal (128 + its
// number), and what was measured written, marked incomplete.
// The same with a background load and with several CPUs measuring together: their threads
// stop and the program ends.
TEST_F(MapProgram, InterruptStopsSoonAndWritesWhatWasMeasuredAsIncomplete)
{
    struct Case {
        std::string arguments;
        const char* signal;
        int status;
        bool needs_two_cpus;
    };
    const Case cases[] = {
        {"--size 64K --chains 1-64", "INT", 130, false},
        {"--size 64K --chains 1-64", "TERM", 143, false},
        {"--size 64K --chains 1-8 --load read:0,1000", "INT", 130, true},
        {"--size 64K --chains 1-8 --load write:0", "TERM", 143, true},
        {"--size 64K --chains 1-8" + cpus_option(first_two_cpus()), "INT", 130, true},
    };
    for (const auto& [arguments, signal, status, needs_two_cpus] : cases) {
        // A Windows program gets console events, not SIGTERM.
        if (std::string(signal) == "TERM" && runner.find("wine") != std::string::npos)
            continue;
        if (needs_two_cpus && usable_cpu_count() < 2)
            continue;
        // Wine ends with status 0 and runs nothing when interrupted while it starts, which
        // takes seconds at times: under a runner the signal comes later.
        const std::string delay = runner.empty() ? " 2" : " 6";
        const Outcome result = run(std::string(arguments) + " --time-budget 600 --json map.json",
                                   std::string("timeout --preserve-status -s ") + signal + delay);
        EXPECT_EQ(result.exit_status, status) << arguments << ", " << signal << ": " << result.err;
        EXPECT_LT(result.seconds, 10);
        const nlohmann::json document = nlohmann::json::parse(result.json);
        EXPECT_FALSE(document["complete"]);
        EXPECT_EQ(document["stopped_by"], "interrupt");
        EXPECT_FALSE(exists(path("map.json.partial")));
    }
}

// The same ~1 s into the set-up of a large buffer, before anything is measured: the touch of
// its pages, the layout of its cycle or its fill, the calibration, each stops within a piece
// where it once went on for many seconds. 1 GiB where the memory allows it.
TEST_F(MapProgram, InterruptDuringSetUpOfLargeBufferStopsWithinSeconds)
{
    // A Windows program gets console events, not SIGTERM.
    if (runner.find("wine") != std::string::npos)
        GTEST_SKIP() << "no SIGTERM under Wine";
    constexpr std::uint64_t GIB = std::uint64_t{1} << 30;
    const std::string size = available_memory() >= 4 * GIB ? "1G" : "512M";
    // Generous bounds on a loaded machine: a piece takes well under 100 ms natively.
    const int delay_s = runner.empty() ? 1 : 6;
    const double bound_s = runner.empty() ? 3 : 10;
    for (const char* kernel : {"chase", "bytes"}) {
        const Outcome result = run("--size " + size + " --kernel " + kernel +
                                       " --pages 4k --time-budget 600 --json map.json",
                                   "timeout --preserve-status -s TERM " + std::to_string(delay_s));
        EXPECT_EQ(result.exit_status, 143) << kernel << ": " << result.err;
        EXPECT_LT(result.seconds, delay_s + bound_s) << kernel;
        const nlohmann::json document = nlohmann::json::parse(result.json);
        EXPECT_FALSE(document["complete"]) << kernel;
        EXPECT_EQ(document["stopped_by"], "interrupt") << kernel;
        // Nothing set up in part is measured: a buffer cut short is left out, one cut short in
        // its calibration keeps its cells unmeasured. A fast machine, or an emulator's later
        // signal, may find the set-up over and the first round begun, not yet ended: then
        // every cell was set up, each with its steps.
        const nlohmann::json& cells = document["cells"];
        const bool measured = std::any_of(cells.begin(), cells.end(), [](const auto& cell) {
            return !cell["samples_s"].empty();
        });
        if (measured) {
            for (const nlohmann::json& cell : cells)
                EXPECT_GT(cell["steps"], 0) << kernel << ": " << cell.dump();
        }
    }
}

// A load level that streams faster reports more bandwidth than a slower one, beside every
// sample of the measuring CPU; the level without load next to none.
TEST_F(MapProgram, FasterLoadLevelReportsMoreBandwidth)
{
    if (usable_cpu_count() < 2)
        GTEST_SKIP() << "a load needs a second CPU";
    // Runs of 1 ms: a load thread at delay 3000 counts its bytes every few tens of µs.
    const Outcome result =
        run("--size 64K --pages 4k --chains 1,2 --sample-ms 1 "
            "--load read:0,3000 --time-budget 1.5 --json map.json");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const nlohmann::json document = nlohmann::json::parse(result.json);
    std::map<std::string, double> rates;  // per load delay, "none" for no load
    for (const nlohmann::json& curve : document["curves"]) {
        const std::string delay =
            curve["load_delay"].is_null() ? "none" : curve["load_delay"].dump();
        rates[delay] = curve["load_bytes_per_s"].get<double>();
    }
    ASSERT_EQ(rates.size(), 3u) << result.json;
    EXPECT_GT(rates["0"], rates["3000"]);
    // A thread that a busy CPU held back may end its last chunk after the level changed.
    EXPECT_LT(rates["none"], rates["3000"] / 10);
    for (const nlohmann::json& cell : document["cells"])
        EXPECT_EQ(cell["sample_load_bytes_per_s"].size(), cell["samples_s"].size());
    EXPECT_EQ(document["context"]["load_cpus"].size(), usable_cpu_count() - 1);
    EXPECT_NE(result.out.find("load GB/s"), std::string::npos) << result.out;
}

// Several CPUs measure each cell together, on buffers of their own: every CPU's cell has its
// samples, and the machine's total is the sum of theirs.
TEST_F(MapProgram, CpusTogetherGiveEachCpuAndTheMachineTotal)
{
    if (usable_cpu_count() < 2)
        GTEST_SKIP() << "needs a second CPU";
    const std::vector<int> cpus = first_two_cpus();
    const Outcome result = run("--size 64K --pages 4k --chains 1,2 --steps 1000" +
                               cpus_option(cpus) + " --time-budget 0.5 --json map.json");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const nlohmann::json document = nlohmann::json::parse(result.json);
    EXPECT_EQ(document["context"]["measuring_cpus"], nlohmann::json(cpus));
    // K = 1 and 2 warm, K = 1 running, the six ceilings, on each CPU.
    ASSERT_EQ(document["cells"].size(), 18u);
    std::map<std::string, std::size_t> samples;  // per K and walk, the same on both CPUs
    for (const nlohmann::json& cell : document["cells"]) {
        const auto known = samples
                               .emplace(cell["k"].dump() + " " + cell["walk"].get<std::string>(),
                                        cell["samples_s"].size())
                               .first;
        EXPECT_EQ(cell["samples_s"].size(), known->second) << known->first;
    }
    ASSERT_EQ(document["machine_curves"].size(), 1u);
    const nlohmann::json& machine = document["machine_curves"][0];
    for (std::size_t i = 0; i < 2; ++i) {
        if (machine["reads_in_flight"][i].is_null())
            continue;
        double sum = 0;
        for (const nlohmann::json& cell : document["cells"]) {
            if (cell["k"] == machine["k"][i] && cell["walk"] == "warm")
                sum += cell["reads_in_flight"].get<double>();
        }
        EXPECT_NEAR(machine["reads_in_flight"][i].get<double>(), sum, 1e-9 * sum);
    }
    const std::string together = cpus[1] == cpus[0] + 1 ? text_of("(%d-%d)", cpus[0], cpus[1])
                                                        : text_of("(%d,%d)", cpus[0], cpus[1]);
    EXPECT_NE(result.out.find("all CPUs together " + together), std::string::npos) << result.out;
    // The machine's ceilings are the sums of the CPUs' own.
    for (const char* ceiling : {"independent_bytes_per_s", "streaming_bytes_per_s"}) {
        double sum = 0;
        for (const nlohmann::json& curve : document["curves"])
            sum += curve[ceiling].get<double>();
        EXPECT_NEAR(machine[ceiling].get<double>(), sum, 1e-9 * sum) << ceiling;
    }
    // Each CPU's clock, read on it; in the table one line for both where they are alike.
    ASSERT_EQ(document["core_clock"].size(), 2u);
    std::vector<double> hz;
    for (std::size_t slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(document["core_clock"][slot]["cpu"], cpus[slot]);
        hz.push_back(document["core_clock"][slot]["hz"].get<double>());
        EXPECT_GT(hz.back(), 0);
    }
    const bool alike =
        std::max(hz[0], hz[1]) <=
        std::min(hz[0], hz[1]) * (1 + document["settings"]["clock_spread"].get<double>());
    for (std::size_t slot = 0; slot < 2; ++slot)
        EXPECT_EQ(result.out.find("\ncore clock of CPU " + std::to_string(cpus[slot]) + ": ") !=
                      std::string::npos,
                  !alike)
            << result.out;
    EXPECT_EQ(result.out.find("\ncore clock of CPUs " + together.substr(1, together.size() - 2) +
                              ": ") != std::string::npos,
              alike)
        << result.out;
}

// A load whose buffer cannot be had ends the run before anything is measured: one line, exit
// status 1, no document.
TEST_F(MapProgram, LoadThatCannotBeHadEndsTheRunInOneLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer's shadow memory does not fit the limit";
#endif
#endif
    if (usable_cpu_count() < 2 || !runner.empty())
        GTEST_SKIP() << "needs a second CPU and the process's own memory limit";
    const Outcome result =
        run("--size 64K --chains 1 --steps 1000 --load read --json map.json", "ulimit -v 200000;");
    EXPECT_EQ(result.exit_status, 1) << result.err;
    const std::string start = "mlp-map: --load: cannot allocate the load's 256 MiB buffer";
    EXPECT_EQ(result.err.substr(0, start.size()), start) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_TRUE(result.json.empty());
}

// A dry run says what the run would hold and take, and touches nothing: no file written, not
// even one asked for. Its cells are the run's: a chain count each, the running walk of a
// replayed buffer, and the ceilings; a buffer whose lines streaming writes overwrite holds
// their successors beside its cycle.
TEST_F(MapProgram, DryRunSaysWhatItWouldDoAndDoesNothing)
{
    const Outcome result =
        run("--dry-run --size 64K,128K --pages 4k --chains 1,2 --time-budget 9 --json map.json");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("64 KiB chase kernel, 4 KiB pages, K = 1-2, independent reads, "
                              "streaming reads with and without prefetches ("),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("), writes, non-temporal writes and line writes"), std::string::npos)
        << result.out;
    EXPECT_NE(
        result.out.find("2 buffers, 18 cells; 216 KiB held at once; the rounds take at most 9 s"),
        std::string::npos)
        << result.out;
    const Outcome line_writes =
        run("--dry-run --size 64K,128K --pages 4k --chains 1,2 --time-budget 9 --writes lines");
    EXPECT_NE(line_writes.out.find(
                  "2 buffers, 14 cells; 204 KiB held at once; the rounds take at most 9 s"),
              std::string::npos)
        << line_writes.out;
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(exists(path("map.json")));

    // A load's levels multiply the cells, and its buffers count in the memory held.
    // Three levels of 9 cells: K = 1 and 2, the running walk, and six ceilings.
    if (const std::vector<int> cpus = usable_cpus(); cpus.size() >= 2) {
        const Outcome loaded =
            run("--dry-run --size 64K --pages 4k --chains 1,2 --cpu " + std::to_string(cpus[0]) +
                " --load read:0,100 --load-cpus " + std::to_string(cpus[1]) + " --time-budget 9");
        EXPECT_NE(loaded.out.find("1 buffers, 27 cells; 256.1 MiB held at once"), std::string::npos)
            << loaded.out;
    }
    // The bytes kernel's buffers take the chain counts of its instances alone.
    const Outcome both =
        run("--dry-run --size 64K --pages 4k --kernel both --chains 1,64,96 --time-budget 9");
    EXPECT_NE(both.out.find("64 KiB chase kernel, 4 KiB pages, K = 1,64,96,"), std::string::npos)
        << both.out;
    const std::size_t bytes_line = both.out.find("64 KiB bytes kernel, 4 KiB pages, K = ");
    ASSERT_NE(bytes_line, std::string::npos) << both.out;
    // The counts end the line, whichever line end the system writes.
    const std::string bytes_counts = both.out.substr(bytes_line + 38, 5);
    EXPECT_TRUE(bytes_counts == "1,64\n" || bytes_counts == "1,64\r") << both.out;
    EXPECT_NE(both.out.find("2 buffers, 12 cells;"), std::string::npos) << both.out;
}

// A small TLB map: every point of its grid measured, spread and packed, in its own section of
// the JSON document (the caches' map's members empty), its own CSV and its own table; and its
// dry run says the same grid.
TEST_F(MapProgram, TlbMapWritesItsGridInItsOwnSection)
{
    const Outcome result =
        run("--tlb --tlb-pages 64 --pages 4k --time-budget 1 --json map.json --csv map.csv");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("TLB map on CPU "), std::string::npos) << result.out;
    const nlohmann::json document = nlohmann::json::parse(result.json);
    EXPECT_EQ(document["schema_version"], 9);
    EXPECT_TRUE(document["cells"].empty());
    EXPECT_TRUE(document["settings"]["tlb"]);
    const nlohmann::json& small = document["tlb"]["pages"][0];
    EXPECT_EQ(small["page_size"], "4k");
    EXPECT_EQ(small["largest_pages"], 64);
    ASSERT_EQ(small["points"].size(), 13u);
    for (const nlohmann::json& point : small["points"]) {
        EXPECT_GT(point["spread_ns"].get<double>(), 0) << point;
        EXPECT_GT(point["control_ns"].get<double>(), 0) << point;
    }
    EXPECT_EQ(result.csv.substr(0, result.csv.find('\n')),
              "page_size,layout,pages,span_bytes,k,ns_per_read,cycles_per_read,reads_in_flight,"
              "confirmed");
    EXPECT_NE(result.csv.find("4k,spread,64,262144,1,"), std::string::npos) << result.csv;

    const Outcome plan = run("--tlb --dry-run --tlb-pages 64 --pages 4k --time-budget 9");
    EXPECT_NE(plan.out.find("4 KiB pages: 13 points from 8 to 64 pages (256 KiB)"),
              std::string::npos)
        << plan.out;
    EXPECT_NE(plan.out.find("the rounds take at most 9 s"), std::string::npos) << plan.out;
}

// --version names the program and its version; a document sent to standard output leaves
// it to the document alone, and the table goes to standard error.
TEST_F(MapProgram, VersionAndDocumentOnStandardOutput)
{
    const Outcome version = run("--version");
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out.rfind("mlp-map ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;

    for (const char* option : {"--json", "--csv"}) {
        const Outcome result =
            run("--size 64K --pages 4K --chains 1,2 --steps 1000 "
                "--time-budget 0.2 " +
                std::string(option) + " -");
        ASSERT_EQ(result.exit_status, 0) << result.err;
        if (std::string(option) == "--json")
            EXPECT_EQ(nlohmann::json::parse(result.out)["cells"].size(), 9u);
        else
            EXPECT_EQ(result.out.rfind("kernel,pages,size_bytes,", 0), 0u) << result.out;
        EXPECT_NE(result.err.find("latency ns"), std::string::npos) << result.err;
        EXPECT_FALSE(exists(path("-"))) << option;
    }
}

}  // namespace
