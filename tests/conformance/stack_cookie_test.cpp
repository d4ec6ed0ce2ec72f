// conformance/stack_cookie_test.cpp - the loader seeds each DLL's stack cookie, and an overrun ends
// the process.
#include <stddef.h>
#include <stdint.h>

#include "harness.h"

extern "C" {
struct StartupInfoA { // STARTUPINFOA: only its size is set, the rest is zero
    uint32_t cb;
    uint32_t rest[16];
};
struct ProcessInformation { // PROCESS_INFORMATION
    void *hProcess;
    void *hThread;
    uint32_t nProcessId;
    uint32_t nThreadId;
};
__declspec(dllimport) const char *__stdcall GetCommandLineA(void);
__declspec(dllimport) uint32_t
    __stdcall GetModuleFileNameA(void *hModule, char *pszName, uint32_t nSize);
__declspec(dllimport) int __stdcall CreateProcessA(
    const char *pszApplication, char *pszCommandLine, void *pProcessAttributes,
    void *pThreadAttributes, int bInheritHandles, uint32_t nFlags, void *pEnvironment,
    const char *pszDirectory, StartupInfoA *pStartupInfo, ProcessInformation *pProcessInformation);
__declspec(dllimport) int __stdcall GetExitCodeProcess(void *hProcess, uint32_t *pnStatus);
__declspec(dllimport) void *__stdcall GetModuleHandleA(const char *pszName);
}

namespace {

const uint32_t kDefaultCookie = 0xBB40E64Eu;      // what the image holds
const uint32_t kStackBufferOverrun = 0xC0000409u; // STATUS_STACK_BUFFER_OVERRUN
const char kOverrunArgument[] = " overrun";

template <typename T> T Read(const uint8_t *pImage, uint32_t nOffset) {
    T value;
    const uint8_t *p = pImage + nOffset;
    uint8_t *q = reinterpret_cast<uint8_t *>(&value);
    for (size_t i = 0; i < sizeof value; ++i)
        q[i] = p[i];
    return value;
}

// The cookie word a loaded image's load configuration names, read from the
// image as mapped (the DOS header's e_lfanew, the optional header's load
// configuration entry, the record's SecurityCookie); 0 if it names none.
const uint32_t *CookieOf(const void *hModule) {
    const uint8_t *pImage = static_cast<const uint8_t *>(hModule);
    const uint32_t nPe = Read<uint32_t>(pImage, 0x3C);
    const uint32_t nOptional = nPe + 24;
    const uint32_t nLoadConfigEntry = nOptional + 96 + 10 * 8; // data directory 10
    const uint32_t nRecord = Read<uint32_t>(pImage, nLoadConfigEntry);
    const uint32_t nRecordSize = Read<uint32_t>(pImage, nLoadConfigEntry + 4);
    if (nRecord == 0 || nRecordSize < 64)
        return nullptr;
    const uint32_t nCookie = Read<uint32_t>(pImage, nRecord + 60);
    return reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(nCookie));
}

void CheckSeeded(void *hModule, const char *pszModule) {
    if (hModule == nullptr)
        return;
    const uint32_t *pCookie = CookieOf(hModule);
    if (!harness::Check(pCookie != nullptr, pszModule))
        return;
    harness::Check(*pCookie != kDefaultCookie && *pCookie != 0, pszModule);
}

bool EndsWith(const char *psz, const char *pszEnd) {
    size_t n = 0, nEnd = 0;
    while (psz[n] != '\0')
        ++n;
    while (pszEnd[nEnd] != '\0')
        ++nEnd;
    return n >= nEnd && harness::SameText(psz + n - nEnd, pszEnd);
}

// Runs this program again with the overrun argument and returns its status.
uint32_t StatusOfOverrun() {
    char command[300];
    uint32_t n =
        GetModuleFileNameA(nullptr, command + 1, sizeof command - sizeof kOverrunArgument - 2);
    command[0] = '"';
    command[++n] = '"';
    for (const char *p = kOverrunArgument;; ++p) {
        command[++n] = *p;
        if (*p == '\0')
            break;
    }
    StartupInfoA startup = {sizeof(StartupInfoA), {}};
    ProcessInformation process = {};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, 0, 0, nullptr, nullptr, &startup,
                        &process))
        return 0;
    WaitForSingleObject(process.hProcess, kInfinite);
    uint32_t nStatus = 0;
    GetExitCodeProcess(process.hProcess, &nStatus);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return nStatus;
}

} // namespace

extern "C" void __cdecl mainCRTStartup(void) {
    if (EndsWith(GetCommandLineA(), kOverrunArgument)) {
        void *hModule = harness::Load("stack_overrun.dll");
        auto pOverrun = harness::BindAs<void(__cdecl *)(uint32_t)>(hModule, "stack_overrun.dll",
                                                                   "OverrunStack");
        if (pOverrun != nullptr) {
            // Four bytes past the buffer: the cookie lies just above it, so
            // the check alone ends the process; a longer overrun would also
            // break the frames and handler records above, which Wine reads as
            // it reports the fault.
            volatile uint32_t nBytes = 8 + 4;
            pOverrun(nBytes);
        }
        harness::Print("FAILED: the overrun returned\n");
        ExitProcess(1);
    }
    // Every DLL that ships, and this program itself: the word is no longer
    // the image's default once the loader has run.
    const char *const kModules[] = {"attrplug.dll", "memhub.dll", "settingsbook.dll", "portkit.dll",
                                    "stack_overrun.dll"};
    for (const char *pszModule : kModules)
        CheckSeeded(harness::Load(pszModule), pszModule);
    CheckSeeded(GetModuleHandleA(nullptr), "stack_cookie_test.exe");
    harness::CheckInt(StatusOfOverrun(), kStackBufferOverrun, "status of a stack overrun");
    ExitProcess(harness::Summary());
}
