// The few Windows API calls that the interval clock makes. On Windows they are the real
// ones from <windows.h>; elsewhere this header declares the same names and call shapes,
// implemented by the platform layer beside it (platform/posix), so that the clock code
// is one source for both.
#pragma once

#ifdef _WIN32

#include <windows.h>

#else

#include <cstdarg>
#include <cstdint>

#define WINAPI

typedef int BOOL;
typedef std::uint32_t DWORD;
typedef std::uint32_t UINT;
typedef std::uint64_t ULONGLONG;
typedef ULONGLONG* PULONGLONG;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWCH;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef const char* LPCCH;
typedef int* LPBOOL;
typedef const void* LPCVOID;
typedef void* HLOCAL;
typedef struct module_handle* HMODULE;
typedef int (*FARPROC)();

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr UINT CP_OEMCP = 1;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_MR_MID_NOT_FOUND = 317;

#define MAKELANGID(primary, sub) ((DWORD(sub) << 10) | DWORD(primary))
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01

HMODULE WINAPI LoadLibraryA(LPCSTR file_name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR proc_name);
DWORD WINAPI GetTickCount();
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id,
                            LPWSTR buffer, DWORD size, va_list* arguments);
int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWCH wide_text, int wide_length,
                               LPSTR text, int text_size, LPCCH default_char,
                               LPBOOL used_default_char);
HLOCAL WINAPI LocalFree(HLOCAL memory);

#endif
