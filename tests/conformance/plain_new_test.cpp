// conformance/plain_new_test.cpp - the plain operator new, without a block, stops the process.
#include <stddef.h>
#include <stdint.h>

#include "harness.h"

// The heap operators every DLL of this build carries (platform/win32_msvc),
// linked into this program the same way. A caller of the plain form has no
// null test, so the operator must never return without a block.
void *operator new(size_t nBytes);

extern "C" {
struct ExceptionRecord {
    uint32_t nCode; // the rest of the record is not read
};
struct ExceptionPointers {
    ExceptionRecord *pRecord;
    void *pContext;
};
__declspec(dllimport) void *__stdcall AddVectoredExceptionHandler(
    uint32_t nFirst, long(__stdcall *pHandler)(ExceptionPointers *));
}

namespace {

const uint32_t kIllegalInstruction = 0xC000001D; // EXCEPTION_ILLEGAL_INSTRUCTION

long __stdcall OnException(ExceptionPointers *pException) {
    if (pException->pRecord->nCode == kIllegalInstruction) {
        harness::Print("the process stopped with an illegal instruction\n");
        ExitProcess(0);
    }
    harness::Print("FAILED: the process stopped with another exception\n");
    ExitProcess(1);
    return 0;
}

} // namespace

extern "C" void __cdecl mainCRTStartup(void) {
    AddVectoredExceptionHandler(1, OnException);
    // More than a 32-bit process heap can ever give.
    volatile size_t nBytes = 0xFFFFFFF0u;
    void *pBlock = operator new(nBytes);
    harness::Print("FAILED: operator new returned without a block\n");
    ExitProcess(pBlock == nullptr ? 1 : 2);
}
