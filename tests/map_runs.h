// Whole runs of mlp-map for the tests: the program of this build or the one in MLP_MAP_PROGRAM,
// started through MLP_RUNNER (Wine, qemu-aarch64), in a folder of its own, and what it left.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "scratch_folder.h"
#include "system/system.h"
#include "test_support.h"

// The CPUs this process may run on: its affinity (a taskset, a container's CPU set), which
// mlp-map's defaults follow, rather than the machine's count.
inline std::size_t usable_cpu_count()
{
    const std::vector<int> cpus = usable_cpus();
    return cpus.empty() ? std::thread::hardware_concurrency() : cpus.size();
}

// The first two CPUs of the affinity, "a,b", for --cpus; "0,1" where the system does not say.
inline std::vector<int> first_two_cpus()
{
    const std::vector<int> cpus = usable_cpus();
    return cpus.size() >= 2 ? std::vector<int>{cpus[0], cpus[1]} : std::vector<int>{0, 1};
}

inline std::string cpus_option(const std::vector<int>& cpus)
{
    return " --cpus " + std::to_string(cpus[0]) + "," + std::to_string(cpus[1]);
}

const std::string program = setting("MLP_MAP_PROGRAM", MAP_PROGRAM);
const std::string runner = setting("MLP_RUNNER", "");

struct Outcome {
    int exit_status = -1;
    std::string out, err, json, csv;
    double seconds = 0;
};

// Runs mlp-map in the folder given, through `prefix` (such as a timeout) when given, and
// reads what it left there: its two streams, map.json and map.csv. Without --history in the
// arguments, the run leaves the user's history alone.
inline Outcome run_map_in(const std::string& dir, const std::string& arguments,
                          const std::string& prefix = "")
{
    const std::string history =
        arguments.find("--history") == std::string::npos ? " --no-history" : "";
    const std::string command = "cd '" + dir + "' && " + prefix + " " + runner + " '" + program +
                                "' " + arguments + history + " </dev/null >out.txt 2>err.txt";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = read_file(dir + "/out.txt");
    outcome.err = read_file(dir + "/err.txt");
    outcome.json = read_file(dir + "/map.json");
    outcome.csv = read_file(dir + "/map.csv");
    return outcome;
}

inline bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

class MapProgram : public ScratchFolder {
protected:
    Outcome run(const std::string& arguments, const std::string& prefix = "")
    {
        return run_map_in(dir_, arguments, prefix);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
};
