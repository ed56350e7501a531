#include "scripted_platform.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "interval_clock.h"

// A program may supply its own starting script by defining initial_platform_script.
[[gnu::weak]] PlatformScript initial_platform_script()
{
    return PlatformScript{};
}

PlatformScript platform_script = initial_platform_script();

namespace {

thread_local DWORD last_error = 0;

// The modules that loaded, identified by these two addresses.
int ntdll_module;
int kernel32_module;

ULONGLONG next_reading(std::deque<ULONGLONG>& readings)
{
    if (readings.empty()) {
        return 0;
    }
    const ULONGLONG value = readings.front();
    readings.pop_front();
    return value;
}

ULONGLONG WINAPI scripted_precise(PULONGLONG unused)
{
    ++platform_script.clock_calls;
    *unused = 0xDEADBEEF;  // the clock must ignore what is stored here
    return next_reading(platform_script.precise_readings);
}

BOOL WINAPI scripted_unbiased(PULONGLONG time)
{
    ++platform_script.clock_calls;
    if (!platform_script.unbiased_readings.empty()) {
        *time = next_reading(platform_script.unbiased_readings);
        return 1;
    }
    return 0;  // a failing call that stores nothing
}

}  // namespace

void reset_platform(const PlatformScript& script)
{
    platform_script = script;
    precise_clock = nullptr;
    unbiased_clock = nullptr;
    last_error = 0;
}

HMODULE WINAPI LoadLibraryA(LPCSTR file_name)
{
    platform_script.loaded_modules.emplace_back(file_name);
    if (std::strcmp(file_name, "ntdll.dll") == 0) {
        if (platform_script.ntdll_loads) {
            return reinterpret_cast<HMODULE>(&ntdll_module);
        }
        last_error = platform_script.ntdll_error;
    } else if (std::strcmp(file_name, "kernel32.dll") == 0) {
        if (platform_script.kernel32_loads) {
            return reinterpret_cast<HMODULE>(&kernel32_module);
        }
        last_error = platform_script.kernel32_error;
    } else {
        last_error = ERROR_MOD_NOT_FOUND;
    }
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name)
{
    platform_script.looked_up_names.emplace_back(proc_name);
    const void* address = module;
    if (address == &ntdll_module && std::strcmp(proc_name, "RtlGetInterruptTimePrecise") == 0 &&
        platform_script.precise_exported) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&scripted_precise));
    }
    if (address == &kernel32_module && std::strcmp(proc_name, "QueryUnbiasedInterruptTime") == 0 &&
        platform_script.unbiased_exported) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&scripted_unbiased));
    }
    last_error = ERROR_PROC_NOT_FOUND;
    return nullptr;
}

DWORD WINAPI GetTickCount()
{
    ++platform_script.clock_calls;
    return platform_script.tick_count;
}

DWORD WINAPI GetLastError()
{
    return last_error;
}

void WINAPI SetLastError(DWORD code)
{
    last_error = code;
}

DWORD WINAPI FormatMessageW(DWORD, LPCVOID, DWORD message_id, DWORD, LPWSTR buffer, DWORD, va_list*)
{
    const auto message = platform_script.messages.find(message_id);
    if (message == platform_script.messages.end()) {
        last_error = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    const std::wstring& text = message->second;
    auto* copy = static_cast<WCHAR*>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    *reinterpret_cast<LPWSTR*>(buffer) = copy;
    ++platform_script.allocated_messages;
    return DWORD(text.size());
}

// Each wide character becomes the byte of its low 8 bits, so a test can place any byte
// value in the converted text. Fails, writing nothing, when the text does not fit.
int WINAPI WideCharToMultiByte(UINT, DWORD, LPCWCH wide_text, int wide_length, LPSTR text,
                               int text_size, LPCCH, LPBOOL)
{
    if (wide_length > text_size) {
        last_error = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    for (int i = 0; i < wide_length; ++i) {
        text[i] = char(wide_text[i] & 0xFF);
    }
    return wide_length;
}

HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    ++platform_script.freed_messages;
    std::free(memory);
    // A successful call may leave the last error changed; the error text must not rely on it.
    last_error = ERROR_SUCCESS;
    return nullptr;
}
