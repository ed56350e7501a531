// The script of the mlp_small_scripted program: neither system module loads, so the clock
// reports both and falls back to a tick count that stands still, and every time is 0.
#include "scripted_platform.h"

PlatformScript initial_platform_script()
{
    PlatformScript script;
    script.ntdll_loads = false;
    script.kernel32_loads = false;
    script.messages[ERROR_MOD_NOT_FOUND] = L"The specified module could not be found.\r\n";
    return script;
}
