// The interval clock on the real Windows system (or Wine): the source it picks follows what
// the running system exports, the readings are in 100 ns units, and a real failed load
// gives a one-line error text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "error_text.h"
#include "interval_clock.h"

namespace {

void* export_of(const char* module, const char* name)
{
    HMODULE handle = GetModuleHandleA(module);
    return handle != nullptr ? reinterpret_cast<void*>(GetProcAddress(handle, name)) : nullptr;
}

TEST(WindowsClock, ChoiceFollowsTheExportsOfTheRunningSystem)
{
    testing::internal::CaptureStdout();
    clock_init();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    void* const precise = export_of("ntdll.dll", "RtlGetInterruptTimePrecise");
    void* const unbiased = export_of("kernel32.dll", "QueryUnbiasedInterruptTime");
    const char* source = precise != nullptr    ? "RtlGetInterruptTimePrecise"
                         : unbiased != nullptr ? "QueryUnbiasedInterruptTime"
                                               : "GetTickCount";
    std::printf("clock source: %s\n", source);

    EXPECT_EQ(reinterpret_cast<void*>(precise_clock), precise);
    EXPECT_EQ(reinterpret_cast<void*>(unbiased_clock), precise != nullptr ? nullptr : unbiased);
}

TEST(WindowsClock, ReadingsCountHundredsOfNanoseconds)
{
    clock_init();
    const Ticks first = clock_ticks();
    Sleep(50);
    const Ticks second = clock_ticks();
    // 50 ms is 500000 ticks; the tick count fallback may be 16 ms coarse.
    EXPECT_GE(second - first, 500000u - 160000u);
    EXPECT_LT(second - first, 50000000u);  // well under five seconds
}

TEST(WindowsErrorText, FailedLoadGivesOnePrintableLine)
{
    ASSERT_EQ(LoadLibraryA("no-such-module-for-this-test.dll"), nullptr);
    const std::string text = system_error_text();
    std::printf("error text: <%s>\n", text.c_str());
    EXPECT_FALSE(text.empty());
    for (const char c : text) {
        EXPECT_GE(static_cast<unsigned char>(c), 0x20) << '"' << text << '"';
    }
}

TEST(WindowsErrorText, CodeWithoutSystemMessageStillGivesALine)
{
    SetLastError(0x2FFFFFFF);
    const std::string text = system_error_text();
    EXPECT_NE(text.find("805306367"), std::string::npos) << text;
}

}  // namespace
