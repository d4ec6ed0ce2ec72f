/* platform/win32_msvc/dll_entry.cpp - the loader's entry point of every DLL of this build. */
#include "platform/win32_msvc/kernel32.h"

namespace {
const uint32_t kProcessAttach = 1; /* DLL_PROCESS_ATTACH */
} // namespace

/*
 * The loader calls this on process and thread attach and detach. There is
 * no runtime to start and nothing of the library's own to do: on process
 * attach it only asks for no thread notifications, and every notification
 * is answered with success.
 */
extern "C" int __stdcall _DllMainCRTStartup(void *hModule, uint32_t nReason, void *) {
    if (nReason == kProcessAttach)
        DisableThreadLibraryCalls(hModule);
    return 1;
}
