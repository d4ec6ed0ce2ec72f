/* platform/win32_msvc/purecall.cpp - what a call of a pure virtual operation runs. */

/*
 * The tables of abstract classes point their pure slots here. Reaching one
 * is a fault of the caller (an object used during its construction or after
 * its destruction); with no runtime to report it, the process stops with an
 * illegal-instruction exception that a debugger or the host's handler sees.
 */
extern "C" int __cdecl _purecall(void) {
    __builtin_trap();
}
