// conformance/stack_overrun.cpp - a DLL whose one function overruns its own stack buffer.
#include <stdint.h>

// Built like every DLL of this build (the same flags, the same platform
// layer), so its frame carries the same cookie check as theirs. The caller
// chooses how far past the buffer the writes go.
extern "C" __declspec(dllexport) void __cdecl OverrunStack(uint32_t nBytes) {
    volatile char buffer[8];
    for (uint32_t i = 0; i < nBytes; ++i)
        buffer[i] = 'x';
}
