// The Windows calls of the interval clock, written over POSIX.
//
// Two modules are known, "ntdll.dll" and "kernel32.dll", each exporting the one clock
// function that the benchmark looks up. The precise interrupt time counts suspend
// (CLOCK_BOOTTIME), the unbiased one does not (CLOCK_MONOTONIC); both are in 100 ns
// units. Error codes and message texts are those of Windows for the codes set here.
#include "win32_api.h"

#include <strings.h>
#include <time.h>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

thread_local DWORD last_error = ERROR_SUCCESS;

ULONGLONG clock_in_100ns(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return ULONGLONG(now.tv_sec) * 10000000u + ULONGLONG(now.tv_nsec) / 100u;
}

ULONGLONG WINAPI rtl_get_interrupt_time_precise(PULONGLONG performance_counter)
{
    *performance_counter = 0;
    return clock_in_100ns(CLOCK_BOOTTIME);
}

BOOL WINAPI query_unbiased_interrupt_time(PULONGLONG unbiased_time)
{
    *unbiased_time = clock_in_100ns(CLOCK_MONOTONIC);
    return 1;
}

struct Export {
    const char* name;
    FARPROC address;
};

}  // namespace

struct module_handle {
    const char* name;
    Export export_;
};

namespace {

module_handle known_modules[] = {
    {"ntdll.dll",
     {"RtlGetInterruptTimePrecise",
      reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&rtl_get_interrupt_time_precise))}},
    {"kernel32.dll",
     {"QueryUnbiasedInterruptTime",
      reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&query_unbiased_interrupt_time))}},
};

struct Message {
    DWORD code;
    const WCHAR* text;
};

const Message system_messages[] = {
    {ERROR_SUCCESS, L"The operation completed successfully.\r\n"},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small.\r\n"},
    {ERROR_MOD_NOT_FOUND, L"The specified module could not be found.\r\n"},
    {ERROR_PROC_NOT_FOUND, L"The specified procedure could not be found.\r\n"},
    {ERROR_MR_MID_NOT_FOUND,
     L"The system cannot find message text for message number 0x%1 in the message file for "
     L"%2.\r\n"},
};

}  // namespace

HMODULE WINAPI LoadLibraryA(LPCSTR file_name)
{
    for (module_handle& module : known_modules) {
        if (file_name != nullptr && strcasecmp(file_name, module.name) == 0) {
            return &module;
        }
    }
    last_error = ERROR_MOD_NOT_FOUND;
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name)
{
    if (module != nullptr && proc_name != nullptr &&
        std::strcmp(proc_name, module->export_.name) == 0) {
        return module->export_.address;
    }
    last_error = ERROR_PROC_NOT_FOUND;
    return nullptr;
}

DWORD WINAPI GetTickCount()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // Milliseconds since boot in 32 bits: wraps after 49.7 days, as on Windows.
    return DWORD(ULONGLONG(now.tv_sec) * 1000u + ULONGLONG(now.tv_nsec) / 1000000u);
}

DWORD WINAPI GetLastError()
{
    return last_error;
}

void WINAPI SetLastError(DWORD code)
{
    last_error = code;
}

// Only the form the clock uses: FORMAT_MESSAGE_FROM_SYSTEM with FORMAT_MESSAGE_ALLOCATE_BUFFER,
// where buffer is really the address of a pointer that receives the allocated text.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPWSTR buffer, DWORD,
                            va_list*)
{
    const DWORD required = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM;
    if ((flags & required) != required || buffer == nullptr) {
        last_error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    for (const Message& message : system_messages) {
        if (message.code != message_id) {
            continue;
        }
        const std::size_t length = std::wcslen(message.text);
        auto* copy = static_cast<WCHAR*>(std::malloc((length + 1) * sizeof(WCHAR)));
        if (copy == nullptr) {
            last_error = ERROR_INSUFFICIENT_BUFFER;
            return 0;
        }
        std::wmemcpy(copy, message.text, length + 1);
        *reinterpret_cast<LPWSTR*>(buffer) = copy;
        return DWORD(length);
    }
    last_error = ERROR_MR_MID_NOT_FOUND;
    return 0;
}

// The OEM code page here is plain ASCII: other characters become '?'.
int WINAPI WideCharToMultiByte(UINT, DWORD, LPCWCH wide_text, int wide_length, LPSTR text,
                               int text_size, LPCCH, LPBOOL used_default_char)
{
    if (wide_text == nullptr || wide_length == 0 || text_size < 0) {
        last_error = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const std::size_t length =
        wide_length < 0 ? std::wcslen(wide_text) + 1 : std::size_t(wide_length);
    if (text_size == 0) {
        return int(length);
    }
    if (length > std::size_t(text_size)) {
        last_error = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    BOOL defaulted = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // As an unsigned code, since wchar_t is signed on some processors and not on others.
        const auto code = static_cast<std::uint32_t>(wide_text[i]);
        const bool ascii = code < 0x80;
        text[i] = ascii ? char(wide_text[i]) : '?';
        defaulted |= !ascii;
    }
    if (used_default_char != nullptr) {
        *used_default_char = defaulted;
    }
    return int(length);
}

HLOCAL WINAPI LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}
