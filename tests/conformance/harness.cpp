// conformance/harness.cpp - output, checks and binding for a freestanding test program.
#include "harness.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace harness {
namespace {

uint32_t g_nPassed = 0;
uint32_t g_nFailed = 0;

// The text must be non-null and end in a zero byte, which is not counted.
uint32_t Length(const char *psz) {
    uint32_t n = 0;
    while (psz[n] != '\0')
        ++n;
    return n;
}

} // namespace

void Print(const char *psz) {
#if defined(_WIN32)
    const uint32_t kStdOutput = static_cast<uint32_t>(-11); // STD_OUTPUT_HANDLE
    uint32_t nWritten = 0;
    WriteFile(GetStdHandle(kStdOutput), psz, Length(psz), &nWritten, nullptr);
#else
    if (write(1, psz, Length(psz)) < 0)
        return; // nowhere left to say so
#endif
}

void PrintInt(int64_t n) {
    char digits[24];
    // Digits come out lowest first, so the buffer fills from its end: 405 puts '5' at 22, '0' at
    // 21 and '4' at 20, and printing starts at 20.
    int i = 23;
    digits[i] = '\0';
    bool bNegative = n < 0;
    // 32-bit halves only: 64-bit division needs runtime helpers this program has not.
    uint32_t u = static_cast<uint32_t>(bNegative ? -n : n);
    // The body runs once even for zero, which therefore prints as "0".
    do {
        digits[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (bNegative)
        digits[--i] = '-';
    Print(digits + i);
}

bool Check(bool bOk, const char *pszWhat) {
    if (bOk) {
        ++g_nPassed;
    } else {
        ++g_nFailed;
        Print("FAILED: ");
        Print(pszWhat);
        Print("\n");
    }
    return bOk;
}

bool SameText(const char *a, const char *b) {
    // With a null on either side only the pointers are compared, so null equals null but not "".
    if (a == nullptr || b == nullptr)
        return a == b;
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == '\0')
            return true;
    }
}

bool CheckText(const char *pszGot, const char *pszWanted, const char *pszWhat) {
    // Check counts the result and prints the failure's name first; the two texts follow beneath
    // it.
    if (Check(SameText(pszGot, pszWanted), pszWhat))
        return true;
    Print("  got \"");
    Print(pszGot != nullptr ? pszGot : "(null)");
    Print("\", wanted \"");
    Print(pszWanted != nullptr ? pszWanted : "(null)");
    Print("\"\n");
    return false;
}

bool CheckInt(int64_t nGot, int64_t nWanted, const char *pszWhat) {
    if (Check(nGot == nWanted, pszWhat))
        return true;
    Print("  got ");
    PrintInt(nGot);
    Print(", wanted ");
    PrintInt(nWanted);
    Print("\n");
    return false;
}

uint32_t Summary() {
    PrintInt(g_nPassed);
    Print(" passed, ");
    PrintInt(g_nFailed);
    Print(" failed\n");
    // A run with no checks at all also gives 0.
    return g_nFailed == 0 ? 0 : 1;
}

void *Load(const char *pszModule) {
#if defined(_WIN32)
    void *hModule = LoadLibraryA(pszModule);
#else
    void *hModule = dlopen(pszModule, RTLD_NOW);
#endif
    if (!Check(hModule != nullptr, "the module loads")) {
        Print("  cannot load ");
        Print(pszModule);
        Print("\n");
    }
    return hModule;
}

void *Bind(void *hModule, const char *pszModule, const char *pszName) {
#if defined(_WIN32)
    void *pFunction = hModule != nullptr ? GetProcAddress(hModule, pszName) : nullptr;
#else
    void *pFunction = hModule != nullptr ? dlsym(hModule, pszName) : nullptr;
#endif
    if (!Check(pFunction != nullptr, "the export is found")) {
        Print("  ");
        Print(pszModule);
        Print(" exports no ");
        Print(pszName);
        Print("\n");
    }
    return pFunction;
}

} // namespace harness
