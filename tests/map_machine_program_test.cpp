// Whole runs of mlp-map --machine: its dry run; a machine of one CPU, which says so and measures
// what one CPU can; two CPUs, whose every mix has its points and whose matrix its pair; and an
// interrupt, which stops the run within a second with what was measured written as incomplete.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "map_runs.h"

namespace {

std::string first_cpu()
{
    const std::vector<int> cpus = usable_cpus();
    return std::to_string(cpus.empty() ? 0 : cpus.front());
}

std::string two_cpus()
{
    const std::vector<int> cpus = first_two_cpus();
    return std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
}

TEST_F(MapProgram, MachineDryRunSaysItsCpusAndMemory)
{
    const Outcome result = run("--machine --dry-run --json map.json");
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("mlp-map --machine on "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(" at once"), std::string::npos) << result.out;
    if (available_memory() > 0) {
        EXPECT_NE(result.out.find("within half of the "), std::string::npos) << result.out;
    }
    EXPECT_FALSE(exists(path("map.json")));
}

TEST_F(MapProgram, MachineOfOneCpuSaysSoAndMeasuresWhatItCan)
{
    const Outcome result =
        run("--machine --cpus " + first_cpu() + " --json map.json --csv map.csv");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("One CPU: no load and no handoffs"), std::string::npos) << result.out;
    const nlohmann::json document = nlohmann::json::parse(result.json);
    EXPECT_EQ(document["schema_version"], 9);
    EXPECT_TRUE(document["complete"]);
    EXPECT_EQ(document["stopped_by"], "finished");
    const nlohmann::json& machine = document["machine"];
    ASSERT_EQ(machine["scaling"].size(), 1u);
    EXPECT_GT(machine["scaling"][0]["streaming_bytes_per_s"], 0);
    EXPECT_GT(machine["knee_chains"], 0);
    ASSERT_EQ(machine["loaded_latency"].size(), 5u);
    for (const nlohmann::json& mix : machine["loaded_latency"]) {
        ASSERT_EQ(mix["points"].size(), 1u) << mix["mix"];
        EXPECT_TRUE(mix["points"][0]["delay"].is_null());
        EXPECT_GT(mix["idle_latency_ns"], 0);
        EXPECT_TRUE(mix["saturation_bytes_per_s"].is_null());
    }
    EXPECT_TRUE(machine["core_to_core_ns"].empty());
    EXPECT_EQ(result.csv.substr(0, result.csv.find('\n')),
              "record,cpus,mix,delay,from_cpu,to_cpu,streaming_bytes_per_s,chains_bytes_per_s,"
              "least_cpu_share,most_cpu_share,load_bytes_per_s,machine_bytes_per_s,latency_ns,"
              "one_chain_ns,handoff_ns");
}

// Twenty seconds of two CPUs: natively only.
TEST_F(MapProgram, MachineOfTwoCpusHasEveryMixsPointsAndItsPair)
{
    if (usable_cpu_count() < 2 || !runner.empty())
        GTEST_SKIP() << "two CPUs, natively";
    const Outcome result = run("--machine --cpus " + two_cpus() + " --json map.json");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    const nlohmann::json machine = nlohmann::json::parse(result.json)["machine"];
    ASSERT_EQ(machine["scaling"].size(), 2u);
    EXPECT_EQ(machine["scaling"][1]["cpus"], 2);
    for (const nlohmann::json& mix : machine["loaded_latency"]) {
        EXPECT_GE(mix["points"].size(), 10u) << mix["mix"];
        EXPECT_GT(mix["saturation_bytes_per_s"], 0) << mix["mix"];
    }
    const nlohmann::json& matrix = machine["core_to_core_ns"];
    ASSERT_EQ(matrix.size(), 2u);
    EXPECT_TRUE(matrix[0][0].is_null());
    EXPECT_GT(matrix[0][1], 0);
    EXPECT_EQ(matrix[0][1], matrix[1][0]);
    EXPECT_LT(result.seconds, 180);
}

TEST_F(MapProgram, MachineInterruptStopsWithinASecondAndWritesWhatWasMeasured)
{
    const std::string cpus = usable_cpu_count() >= 2 ? two_cpus() : first_cpu();
    for (const auto& [signal, status] : {std::pair{"INT", 130}, std::pair{"TERM", 143}}) {
        // A Windows program gets console events, not SIGTERM.
        if (std::string(signal) == "TERM" && runner.find("wine") != std::string::npos)
            continue;
        const int delay_s = runner.empty() ? 3 : 8;
        const Outcome result = run(
            "--machine --cpus " + cpus + " --json map.json",
            "timeout --preserve-status -s " + std::string(signal) + " " + std::to_string(delay_s));
        EXPECT_EQ(result.exit_status, status) << signal << ": " << result.err;
        // Within a second of the signal natively (docs/performance.md, run 32); the bound leaves
        // room for a machine busy with other tests.
        EXPECT_LT(result.seconds, delay_s + (runner.empty() ? 2.0 : 5.0)) << signal;
        const nlohmann::json document = nlohmann::json::parse(result.json);
        EXPECT_FALSE(document["complete"]);
        EXPECT_EQ(document["stopped_by"], "interrupt");
        EXPECT_TRUE(document["machine"].is_object());
    }
}

}  // namespace
