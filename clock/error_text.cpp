#include "error_text.h"

#include <cstdio>
#include <cwchar>

#include "win32_api.h"

char error_text_buffer[ERROR_TEXT_BYTES];

namespace {

// Used when the system has no message for the code, or when its message does not fit.
void describe_without_message(DWORD code, const char* why)
{
    std::snprintf(error_text_buffer, sizeof error_text_buffer, "system error %lu (%s)",
                  static_cast<unsigned long>(code), why);
}

}  // namespace

const char* system_error_text()
{
    const DWORD code = GetLastError();

    LPWSTR message = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    if (message == nullptr) {
        describe_without_message(code, "no message text");
    } else {
        const int converted =
            WideCharToMultiByte(CP_OEMCP, 0, message, static_cast<int>(std::wcslen(message) + 1),
                                error_text_buffer, sizeof error_text_buffer, nullptr, nullptr);
        // The conversion's error is taken before LocalFree, which may change the last error.
        const DWORD conversion_error = converted == 0 ? GetLastError() : ERROR_SUCCESS;
        LocalFree(message);
        if (converted == 0) {
            describe_without_message(code, conversion_error == ERROR_INSUFFICIENT_BUFFER
                                               ? "message text too long"
                                               : "message text not convertible");
        }
    }

    for (char* byte = error_text_buffer; *byte != '\0'; ++byte) {
        if (static_cast<unsigned char>(*byte) <= 0x1F) {
            *byte = ' ';
        }
    }
    return error_text_buffer;
}
