// The interval clock's real code over a scripted platform: which source it picks for every
// combination of modules and exports, what it reports, and how it reads each source.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "error_text.h"
#include "interval_clock.h"
#include "scripted_platform.h"

namespace {

const std::wstring module_not_found = L"The specified module could not be found.\r\n";

std::string run_clock_init()
{
    testing::internal::CaptureStdout();
    clock_init();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

enum class Source { precise, unbiased, tick_count };

struct SourceCase {
    const char* name;
    bool ntdll_loads, precise_exported, kernel32_loads, unbiased_exported;
    Source expected;
    std::vector<std::string> modules;  // loaded, in order
    std::vector<std::string> lookups;  // names looked up, in order
    int error_lines;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SourceCase& c, std::ostream* out)
{
    *out << c.name;
}

class SourceChoice : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceChoice, FollowsWhatLoadsAndWhatIsExported)
{
    const SourceCase& c = GetParam();
    PlatformScript script;
    script.ntdll_loads = c.ntdll_loads;
    script.precise_exported = c.precise_exported;
    script.kernel32_loads = c.kernel32_loads;
    script.unbiased_exported = c.unbiased_exported;
    script.messages[ERROR_MOD_NOT_FOUND] = module_not_found;
    reset_platform(script);

    const std::string output = run_clock_init();

    EXPECT_EQ(precise_clock != nullptr, c.expected == Source::precise);
    EXPECT_EQ(unbiased_clock != nullptr, c.expected == Source::unbiased);
    EXPECT_EQ(platform_script.loaded_modules, c.modules);
    EXPECT_EQ(platform_script.looked_up_names, c.lookups);
    std::string expected_output;
    for (int i = 0; i < c.error_lines; ++i) {
        expected_output += "Error <The specified module could not be found.  >\n";
    }
    EXPECT_EQ(output, expected_output);
    EXPECT_EQ(platform_script.allocated_messages, platform_script.freed_messages);
}

const std::string ntdll = "ntdll.dll", kernel32 = "kernel32.dll";
const std::string precise_name = "RtlGetInterruptTimePrecise";
const std::string unbiased_name = "QueryUnbiasedInterruptTime";

// A table of cases, laid out by hand.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    EveryPath, SourceChoice,
    testing::Values(
        SourceCase{"everything_present", true, true, true, true, Source::precise,
                   {ntdll}, {precise_name}, 0},
        SourceCase{"no_precise_export", true, false, true, true, Source::unbiased,
                   {ntdll, kernel32}, {precise_name, unbiased_name}, 0},
        SourceCase{"no_clock_export", true, false, true, false, Source::tick_count,
                   {ntdll, kernel32}, {precise_name, unbiased_name}, 0},
        SourceCase{"ntdll_missing", false, true, true, true, Source::unbiased,
                   {ntdll, kernel32}, {unbiased_name}, 1},
        SourceCase{"ntdll_missing_no_unbiased_export", false, true, true, false,
                   Source::tick_count, {ntdll, kernel32}, {unbiased_name}, 1},
        SourceCase{"kernel32_missing", true, false, false, true, Source::tick_count,
                   {ntdll, kernel32}, {precise_name}, 1},
        SourceCase{"both_modules_missing", false, true, false, true, Source::tick_count,
                   {ntdll, kernel32}, {}, 2}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(ClockInit, EachErrorLineCarriesTheErrorOfItsOwnLoad)
{
    PlatformScript script;
    script.ntdll_loads = false;
    script.kernel32_loads = false;
    script.ntdll_error = 126;
    script.kernel32_error = 5;
    script.messages[126] = module_not_found;
    script.messages[5] = L"Access is denied.\r\n";
    reset_platform(script);

    EXPECT_EQ(run_clock_init(),
              "Error <The specified module could not be found.  >\nError <Access is denied.  >\n");
}

TEST(ClockTicks, PreciseSourceReturnsTheCallsResultAndIgnoresWhatItStores)
{
    PlatformScript script;
    script.precise_readings = {5, 7, ~0ull};
    reset_platform(script);
    run_clock_init();

    EXPECT_EQ(clock_ticks(), 5u);
    EXPECT_EQ(clock_ticks(), 7u);
    EXPECT_EQ(clock_ticks(), ~Ticks{0});
    EXPECT_EQ(platform_script.clock_calls, 3);
}

TEST(ClockTicks, UnbiasedSourceReturnsTheStoredValueAndZeroWhenNothingIsStored)
{
    PlatformScript script;
    script.precise_exported = false;
    script.unbiased_readings = {123456789012345ull};
    reset_platform(script);
    run_clock_init();

    EXPECT_EQ(clock_ticks(), 123456789012345u);
    EXPECT_EQ(clock_ticks(), 0u);  // the call failed and stored nothing
}

TEST(ClockTicks, TickCountIsScaledTo100NanosecondsIn64Bits)
{
    PlatformScript script;
    script.precise_exported = false;
    script.unbiased_exported = false;
    reset_platform(script);
    run_clock_init();

    const struct {
        DWORD milliseconds;
        Ticks expected;
    } cases[] = {{0, 0}, {1, 10000}, {429497, 4294970000ull}, {0xFFFFFFFF, 42949672950000ull}};
    for (const auto& c : cases) {
        platform_script.tick_count = c.milliseconds;
        EXPECT_EQ(clock_ticks(), c.expected) << c.milliseconds << " ms";
    }
}

TEST(ClockTicks, ReadingBeforeInitUsesTheTickCount)
{
    PlatformScript script;
    script.tick_count = 3;
    reset_platform(script);
    EXPECT_EQ(clock_ticks(), 30000u);
}

// system_error_text

std::string error_text_for(DWORD code)
{
    SetLastError(code);
    return system_error_text();
}

struct ErrorTextCase {
    const char* name;
    std::wstring message;
    std::string expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ErrorTextCase& c, std::ostream* out)
{
    *out << c.name;
}

class ErrorText : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorText, ControlBytesBecomeBlanksAndEverythingElseStays)
{
    PlatformScript script;
    script.messages[42] = GetParam().message;
    reset_platform(script);

    EXPECT_EQ(error_text_for(42), GetParam().expected);
    EXPECT_EQ(platform_script.allocated_messages, 1);
    EXPECT_EQ(platform_script.freed_messages, 1);
}

// A table of cases, laid out by hand.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorText,
    testing::Values(
        ErrorTextCase{"crlf_at_end", L"The specified module could not be found.\r\n",
                      "The specified module could not be found.  "},
        ErrorTextCase{"plain", L"Plain text, ~ and all.", "Plain text, ~ and all."},
        ErrorTextCase{"every_control_byte",
                      L"a\x01" L"b\tc\nd\re\x1F" L"f\x10g",
                      "a b c d e f g"},
        ErrorTextCase{"blank_del_and_high_bytes_stay", L" \x7F\x80\xE9\xFF ",
                      " \x7F\x80\xE9\xFF "},
        ErrorTextCase{"empty", L"", ""}),
    [](const testing::TestParamInfo<ErrorTextCase>& info) { return std::string(info.param.name); });
// clang-format on

void expect_one_printable_line(const std::string& text)
{
    EXPECT_FALSE(text.empty());
    for (const char c : text) {
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "in \"" << text << '"';
    }
}

TEST(ErrorTextFallback, ErrorWithoutSystemMessageStillGivesALine)
{
    reset_platform();
    const std::string text = error_text_for(12345);
    EXPECT_NE(text.find("12345"), std::string::npos) << text;
    expect_one_printable_line(text);
}

TEST(ErrorTextFallback, MessageTooLargeForTheBufferGivesALineWithinTheBuffer)
{
    PlatformScript script;
    script.messages[7] = std::wstring(ERROR_TEXT_BYTES, L'x');      // one byte too many
    script.messages[8] = std::wstring(ERROR_TEXT_BYTES - 1, L'y');  // fits exactly
    reset_platform(script);

    // The scripted LocalFree clears the last error, as a successful call may: the reason
    // has to come from the failed conversion.
    const std::string too_large = error_text_for(7);
    EXPECT_NE(too_large.find("too long"), std::string::npos) << too_large;
    expect_one_printable_line(too_large);
    EXPECT_EQ(platform_script.freed_messages, 1);

    EXPECT_EQ(error_text_for(8), std::string(ERROR_TEXT_BYTES - 1, 'y'));
}

TEST(ErrorTextFallback, SecondCallOverwritesTheFirst)
{
    PlatformScript script;
    script.messages[1] = L"A rather long first message.\r\n";
    script.messages[2] = L"Short.";
    reset_platform(script);

    SetLastError(1);
    const char* first = system_error_text();
    SetLastError(2);
    const char* second = system_error_text();
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "Short.");
}

}  // namespace
