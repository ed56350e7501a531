// Whole runs of the program, built with the small test-only constants: what it writes to
// stderr, stdout and its sink, and its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "build_constants.h"
#include "reference_chains.h"
#include "scratch_folder.h"
#include "test_support.h"

namespace {

// The program under test: the Linux build of the small program, or the one named in
// MLP_PROGRAM, started through MLP_RUNNER (such as Wine) and ending its stderr lines with
// MLP_LINE_END ("crlf" for a Windows build).
const std::string program_under_test = setting("MLP_PROGRAM", SMALL_PROGRAM);
const std::string runner = setting("MLP_RUNNER", "");
const bool crlf = setting("MLP_LINE_END", "lf") == "crlf";
const bool scripted_program_built_alike = program_under_test == SMALL_PROGRAM;

// A text stream's line ends: each "\n" written comes out as CR LF on Windows.
std::string text_stream(const std::string& text)
{
    std::string converted;
    for (const char c : text) {
        if (c == '\n' && crlf) {
            converted += '\r';
        }
        converted += c;
    }
    return converted;
}

struct ProgramOutput {
    int exit_status = -1;
    std::string out, err, sink;
};

class ProgramRun : public ScratchFolder {
protected:
    // Runs the program in a fresh working directory, where its sink is sink.txt.
    ProgramOutput run(const std::string& program, const std::string& arguments = "",
                      const std::string& environment = "")
    {
        std::system(("rm -f '" + dir_ + "'/*.txt").c_str());
        const std::string command = "cd '" + dir_ + "' && " + environment + " " + runner + " '" +
                                    program + "' " + arguments + " </dev/null >out.txt 2>err.txt";
        ProgramOutput result;
        const int status = std::system(command.c_str());
        result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_file(dir_ + "/out.txt");
        result.err = read_file(dir_ + "/err.txt");
        result.sink = read_file(dir_ + "/sink.txt");
        return result;
    }
};

// The exact sink of a run: ten lines per chain count, in order of K.
std::string expected_sink()
{
    std::string sink;
    for (const std::uint32_t checksum : reference_checksums(CHAIN_STEPS)) {
        sink += ten_sink_lines(TEST_BYTES / 256 * 32640u, checksum);
    }
    return sink;
}

const std::string progress_line = "Init memory...\b\b Done (" + std::to_string(TEST_MB) + "MB)\n";

// Every time zero: the table as the scripted program, whose clock stands still, writes it.
std::string table_of_zeros()
{
    std::string table = "{ ";
    for (int line = 0; line < 8; ++line) {
        for (int value = 0; value < 8; ++value) {
            table += "0.000000,";
        }
        table += "\n  ";
    }
    return table + "\b }\n";
}

// The text with every number's integer digits folded to one '0' and each of its decimals
// written as '0': tables of the same layout and six decimals to a value come out alike.
std::string value_shapes(const std::string& text)
{
    const auto is_digit = [&](std::size_t i) {
        return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
    };
    std::string shapes;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_digit(i)) {
            shapes += text[i++];
            continue;
        }
        while (is_digit(i)) {
            ++i;
        }
        shapes += '0';
        if (i < text.size() && text[i] == '.') {
            for (shapes += text[i++]; is_digit(i); ++i) {
                shapes += '0';
            }
        }
    }
    return shapes;
}

const std::string module_error = "Error <The specified module could not be found.  >\n";

TEST_F(ProgramRun, RealClockRunWritesTheTableAndTheWholeSink)
{
    const ProgramOutput result = run(program_under_test);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(value_shapes(result.err), value_shapes(text_stream(progress_line + table_of_zeros())))
        << result.err;
    // The closing line, byte for byte; the sink gets bare line feeds on every platform.
    EXPECT_EQ(result.err.substr(result.err.size() - 6 - crlf), text_stream("  \b }\n"));
    EXPECT_EQ(result.sink, expected_sink());
    EXPECT_EQ(std::count(result.sink.begin(), result.sink.end(), '\n'), 640);
}

TEST_F(ProgramRun, SinkThatCannotBeOpenedStillGivesAWholeRun)
{
    ASSERT_EQ(mkdir((dir_ + "/sink.txt").c_str(), 0755), 0);  // opening a folder fails
    const ProgramOutput result = run(program_under_test);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(value_shapes(result.err), value_shapes(text_stream(progress_line + table_of_zeros())))
        << result.err;
}

// The scripted program: the same driver, a clock that fails to load both modules.
class ScriptedProgramRun : public ProgramRun {
protected:
    void SetUp() override
    {
        if (!scripted_program_built_alike) {
            GTEST_SKIP() << "the scripted program exists only in the Linux build";
        }
        ProgramRun::SetUp();
    }
};

TEST_F(ScriptedProgramRun, StdErrIsByteExactAndClockErrorsGoToStdOut)
{
    const ProgramOutput result = run(SCRIPTED_PROGRAM);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, progress_line + table_of_zeros());
    EXPECT_EQ(result.out, module_error + module_error);
    EXPECT_EQ(result.sink, expected_sink());
}

// On a terminal, where stdout is line-buffered, the clock's error lines show before the
// progress line. (Redirected to a file, the C library holds stdout back until exit.)
TEST_F(ScriptedProgramRun, ClockErrorsShowBeforeTheProgressLineOnATerminal)
{
    const std::string command = std::string("cd '") + dir_ + "' && script -qefc '" +
                                SCRIPTED_PROGRAM + "' /dev/null </dev/null >terminal.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string screen = read_file(dir_ + "/terminal.txt");
    const std::size_t progress = screen.find("Init memory...");
    ASSERT_NE(progress, std::string::npos) << screen;
    const std::string before = screen.substr(0, progress);
    EXPECT_EQ(before,
              "Error <The specified module could not be found.  >\r\n"
              "Error <The specified module could not be found.  >\r\n");
}

TEST_F(ScriptedProgramRun, ArgumentsEnvironmentAndInputMakeNoDifference)
{
    const ProgramOutput plain = run(SCRIPTED_PROGRAM);
    const ProgramOutput noisy = run(SCRIPTED_PROGRAM, "--help -v 64 'two words'",
                                    "env LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 MLP=1");
    EXPECT_EQ(noisy.exit_status, 0);
    EXPECT_EQ(noisy.err, plain.err);
    EXPECT_EQ(noisy.out, plain.out);
    EXPECT_EQ(noisy.sink, plain.sink);
}

}  // namespace
