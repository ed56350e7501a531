// Whole runs of mlp-map: what a bad option, an unwritable file, a size that cannot be had and
// Ctrl-C leave behind, and the document of a small run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "reference_chains.h"
#include "test_support.h"

namespace {

// The program under test: this build's, or the one named in MLP_MAP_PROGRAM started through
// MLP_RUNNER (such as qemu-aarch64).
const std::string program = setting("MLP_MAP_PROGRAM", MAP_PROGRAM);
const std::string runner = setting("MLP_RUNNER", "");
const char* const SMALL_RUN = "--size 64K --kernel both --chains 1,2,64 --steps 1000 --time-budget 1";

std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

struct Outcome {
    int exit_status = -1;
    std::string out, err;
    double seconds = 0;
};

class MapProgram : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/mlp-map-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // Runs mlp-map in the test's folder, through `prefix` (such as a timeout) when given.
    Outcome run(const std::string& arguments, const std::string& prefix = "")
    {
        const std::string command = "cd '" + dir_ + "' && " + prefix + " " + runner + " '" +
                                    program + "' " + arguments + " </dev/null >out.txt 2>err.txt";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        Outcome result;
        result.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(dir_ + "/out.txt");
        result.err = read_file(dir_ + "/err.txt");
        return result;
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(MapProgram, RefusesBadInputWithOneLineBeforeMeasuring)
{
    struct Case {
        const char* arguments;
        const char* named;
    };
    const Case cases[] = {
        {"--size 0 --json map.json", "--size"},
        {"--chains 1-65 --json map.json", "--chains"},
        {"--kernel none --json map.json", "--kernel"},
        {"--time-budget 0 --json map.json", "--time-budget"},
        {"--size 64K --json missing/map.json", "--json"},
        {"--size 64K --json map.json --csv missing/map.csv", "--csv"},
        {"--size 64K --cpu 100000 --json map.json", "--cpu"},
    };
    for (const Case& c : cases) {
        const Outcome result = run(c.arguments);
        EXPECT_EQ(result.exit_status, 2) << c.arguments;
        EXPECT_EQ(result.err.find(c.named), 9u) << result.err;  // after "mlp-map: "
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_FALSE(exists(path("map.json"))) << c.arguments;
    }
}

TEST_F(MapProgram, WritesASmallRunsDocumentAndCsv)
{
    const Outcome result = run(std::string(SMALL_RUN) + " --json map.json --csv map.csv");
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_NE(result.out.find("chase kernel, 4 KiB pages"), std::string::npos) << result.out;
    const nlohmann::json document = nlohmann::json::parse(read_file(path("map.json")));
    EXPECT_EQ(document["schema"], "mlp-map");
    EXPECT_EQ(document["schema_version"], 1);
    EXPECT_TRUE(document["complete"]);
    for (const char* field : {"date", "cpu_model", "caches", "pinned_cpu", "load_before"}) {
        EXPECT_TRUE(document["context"].contains(field)) << field;
    }
    const auto expected = reference_checksums(1000);
    int byte_cells = 0;
    for (const auto& cell : document["cells"]) {
        ASSERT_FALSE(cell["samples_s"].empty()) << cell.dump();
        EXPECT_EQ(cell["steps"], 1000);
        if (cell["kernel"] == "bytes") {
            EXPECT_EQ(cell["checksum"], expected[cell["k"].get<int>() - 1]) << cell.dump();
            ++byte_cells;
        }
    }
    EXPECT_EQ(byte_cells, 3 * static_cast<int>(document["settings"]["pages_measured"].size()));
    const std::string csv = read_file(path("map.csv"));
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "kernel,pages,size_bytes,large_page_fraction,k,steps,best_s,median_s,samples,"
              "slow_samples,checksum,confirmed,ns_per_read,reads_in_flight");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + document["cells"].size());
}

TEST_F(MapProgram, SizeThatCannotBeHadEndsWithStatus1AndKeepsWhatWasMeasured)
{
    const Outcome result = run("--size 64K,4096G --pages 4k --chains 1 --steps 1000 --time-budget 1 "
                           "--json map.json");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.err.find("cannot allocate 4 TiB"), std::string::npos) << result.err;
    const nlohmann::json document = nlohmann::json::parse(read_file(path("map.json")));
    EXPECT_FALSE(document["complete"]);
    EXPECT_EQ(document["stopped_by"], "allocation failure");
    ASSERT_EQ(document["cells"].size(), 1u);
    EXPECT_EQ(document["cells"][0]["size_bytes"], 65536);
    EXPECT_FALSE(document["cells"][0]["samples_s"].empty());
}

TEST_F(MapProgram, InterruptStopsSoonAndWritesWhatWasMeasuredAsIncomplete)
{
    const Outcome result = run("--size 64K --chains 1-64 --time-budget 600 --json map.json",
                           "timeout --preserve-status -s INT 2");
    EXPECT_EQ(result.exit_status, 130) << result.err;
    EXPECT_LT(result.seconds, 10);
    const nlohmann::json document = nlohmann::json::parse(read_file(path("map.json")));
    EXPECT_FALSE(document["complete"]);
    EXPECT_EQ(document["stopped_by"], "interrupt");
    EXPECT_FALSE(exists(path("map.json.partial")));
}

}  // namespace
