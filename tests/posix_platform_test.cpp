// Our POSIX stand-in for the Windows calls of the interval clock.
#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <string>

#include "win32_api.h"

namespace {

ULONGLONG now_in_100ns(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return ULONGLONG(now.tv_sec) * 10000000u + ULONGLONG(now.tv_nsec) / 100u;
}

void sleep_ms(long ms)
{
    const timespec pause{0, ms * 1000000};
    nanosleep(&pause, nullptr);
}

TEST(PosixModules, KnowsNtdllAndKernel32AndTheirClockExports)
{
    const struct {
        const char* module;
        const char* name;
        bool found;
    } cases[] = {
        {"ntdll.dll", "RtlGetInterruptTimePrecise", true},
        {"NTDLL.DLL", "RtlGetInterruptTimePrecise", true},
        {"kernel32.dll", "QueryUnbiasedInterruptTime", true},
        {"Kernel32.dll", "QueryUnbiasedInterruptTime", true},
        {"ntdll.dll", "QueryUnbiasedInterruptTime", false},
        {"kernel32.dll", "RtlGetInterruptTimePrecise", false},
        {"kernel32.dll", "GetTickCount64", false},
    };
    for (const auto& c : cases) {
        HMODULE module = LoadLibraryA(c.module);
        ASSERT_NE(module, nullptr) << c.module;
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, c.name) != nullptr, c.found) << c.module << " " << c.name;
        EXPECT_EQ(GetLastError(), c.found ? ERROR_SUCCESS : ERROR_PROC_NOT_FOUND);
    }
}

TEST(PosixModules, UnknownModuleFailsWithModuleNotFound)
{
    for (const char* name : {"user32.dll", "ntdll", "", "/lib/x86_64-linux-gnu/libc.so.6"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << name;
    }
}

TEST(PosixClocks, CountIn100NanosecondUnitsOnTheirOwnClocks)
{
    auto precise = reinterpret_cast<ULONGLONG(WINAPI*)(PULONGLONG)>(reinterpret_cast<void (*)()>(
        GetProcAddress(LoadLibraryA("ntdll.dll"), "RtlGetInterruptTimePrecise")));
    auto unbiased = reinterpret_cast<BOOL(WINAPI*)(PULONGLONG)>(reinterpret_cast<void (*)()>(
        GetProcAddress(LoadLibraryA("kernel32.dll"), "QueryUnbiasedInterruptTime")));
    ASSERT_NE(precise, nullptr);
    ASSERT_NE(unbiased, nullptr);

    ULONGLONG ignored = 0;
    ULONGLONG unbiased_time = 0;
    const ULONGLONG boot_before = now_in_100ns(CLOCK_BOOTTIME);
    const ULONGLONG monotonic_before = now_in_100ns(CLOCK_MONOTONIC);
    const ULONGLONG precise_first = precise(&ignored);
    EXPECT_TRUE(unbiased(&unbiased_time));
    const ULONGLONG unbiased_first = unbiased_time;
    sleep_ms(20);
    const ULONGLONG precise_second = precise(&ignored);
    unbiased(&unbiased_time);
    const ULONGLONG boot_after = now_in_100ns(CLOCK_BOOTTIME);
    const ULONGLONG monotonic_after = now_in_100ns(CLOCK_MONOTONIC);

    EXPECT_GE(precise_first, boot_before);
    EXPECT_LE(precise_second, boot_after);
    EXPECT_GE(precise_second - precise_first, 200000u);  // 20 ms in 100 ns units
    EXPECT_GE(unbiased_first, monotonic_before);
    EXPECT_LE(unbiased_time, monotonic_after);
    EXPECT_GE(unbiased_time - unbiased_first, 200000u);
}

TEST(PosixClocks, TickCountIsMillisecondsSinceBootIn32Bits)
{
    const ULONGLONG before = now_in_100ns(CLOCK_BOOTTIME) / 10000;
    const DWORD ticks = GetTickCount();
    const ULONGLONG after = now_in_100ns(CLOCK_BOOTTIME) / 10000;
    // Compared modulo 2^32, as a caller of a wrapping tick count must.
    EXPECT_LE(DWORD(ticks - DWORD(before)), DWORD(after - before));
}

TEST(PosixMessages, KnownCodesHaveTheSystemsTextUnknownOnesFail)
{
    const struct {
        DWORD code;
        const char* text;
    } known[] = {
        {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found.\r\n"},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    };
    const DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    for (const auto& c : known) {
        LPWSTR message = nullptr;
        const DWORD length = FormatMessageW(flags, nullptr, c.code, 0x400,
                                            reinterpret_cast<LPWSTR>(&message), 0, nullptr);
        ASSERT_NE(message, nullptr) << c.code;
        EXPECT_EQ(length, std::strlen(c.text));
        char text[256];
        EXPECT_EQ(WideCharToMultiByte(CP_OEMCP, 0, message, int(length + 1), text, sizeof text,
                                      nullptr, nullptr),
                  int(length + 1));
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(LocalFree(message), nullptr);
    }

    LPWSTR message = nullptr;
    EXPECT_EQ(FormatMessageW(flags, nullptr, 999999, 0x400, reinterpret_cast<LPWSTR>(&message), 0,
                             nullptr),
              0u);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(PosixMessages, ConversionFailsWhenTheTextDoesNotFitAndReplacesNonAscii)
{
    const WCHAR wide[] = L"caf\u00E9!";
    char text[8] = {};
    BOOL defaulted = 0;
    EXPECT_EQ(WideCharToMultiByte(CP_OEMCP, 0, wide, 6, text, sizeof text, nullptr, &defaulted), 6);
    EXPECT_STREQ(text, "caf?!");
    EXPECT_TRUE(defaulted);
    EXPECT_EQ(WideCharToMultiByte(CP_OEMCP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 6);
    // Where wchar_t is signed, a negative character is not ASCII either.
    const WCHAR negative[] = {L'a', WCHAR(-1), L'b', 0};
    EXPECT_EQ(WideCharToMultiByte(CP_OEMCP, 0, negative, 4, text, sizeof text, nullptr, nullptr),
              4);
    EXPECT_STREQ(text, "a?b");

    char small[5] = {'a', 'b', 'c', 'd', 'e'};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_OEMCP, 0, wide, 6, small, sizeof small, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
