/* platform/win32_msvc/load_config.cpp - the image's load configuration: stack cookie and CFG
 * tables. */
#include <stddef.h>
#include <stdint.h>

/*
 * The loader reads this record through the image's load configuration entry,
 * which the linker points at the symbol _load_config_used wherever an image
 * defines it. Two things of ours are in it: the stack cookie's address, so
 * that the loader seeds the cookie before the DLL runs, and Control Flow
 * Guard's tables, which the linker makes (/guard:cf) and names by the
 * __guard_* symbols below. The linker also checks the record against its
 * own tables, so each field it knows is filled from its symbol.
 */
extern "C" {

extern uintptr_t __security_cookie;

/*
 * Symbols the linker defines. The tables are addresses; the counts and the
 * flags are absolute symbols, whose address is their value.
 */
extern const char __safe_se_handler_table;
extern const char __safe_se_handler_count;
extern const char __guard_fids_table;
extern const char __guard_fids_count;
extern const char __guard_flags;
extern const char __guard_iat_table;
extern const char __guard_iat_count;
extern const char __guard_longjmp_table;
extern const char __guard_longjmp_count;

/*
 * Each indirect call of /guard:cf code first calls through this pointer with
 * the target in ECX. Until a loader that enforces the guard replaces it with
 * its own check, the call does nothing. The loader finds it through the
 * record, and it stays read-only for the DLL (.00cfg is a read-only section).
 */
void __fastcall AttrplugGuardCheckNothing(uintptr_t) {}

#pragma section(".00cfg", read)
extern __declspec(allocate(".00cfg")) void(__fastcall *const __guard_check_icall_fptr)(uintptr_t) =
    AttrplugGuardCheckNothing;

/* IMAGE_LOAD_CONFIG_DIRECTORY32 up to the fields the linker checks. */
struct LoadConfig32 {
    uint32_t nSize;
    uint32_t nTimeDateStamp;
    uint16_t nMajorVersion;
    uint16_t nMinorVersion;
    uint32_t nGlobalFlagsClear;
    uint32_t nGlobalFlagsSet;
    uint32_t nCriticalSectionDefaultTimeout;
    uint32_t nDeCommitFreeBlockThreshold;
    uint32_t nDeCommitTotalFreeThreshold;
    uint32_t nLockPrefixTable;
    uint32_t nMaximumAllocationSize;
    uint32_t nVirtualMemoryThreshold;
    uint32_t nProcessAffinityMask;
    uint32_t nProcessHeapFlags;
    uint16_t nCsdVersion;
    uint16_t nDependentLoadFlags;
    uint32_t nEditList;
    const uintptr_t *pSecurityCookie;
    const void *pSeHandlerTable;
    uintptr_t nSeHandlerCount;
    const void *pGuardCfCheckFunctionPointer;
    const void *pGuardCfDispatchFunctionPointer;
    const void *pGuardCfFunctionTable;
    uintptr_t nGuardCfFunctionCount;
    uintptr_t nGuardFlags;
    uint16_t nCodeIntegrityFlags;
    uint16_t nCodeIntegrityCatalog;
    uint32_t nCodeIntegrityCatalogOffset;
    uint32_t nCodeIntegrityReserved;
    const void *pGuardAddressTakenIatEntryTable;
    uintptr_t nGuardAddressTakenIatEntryCount;
    const void *pGuardLongJumpTargetTable;
    uintptr_t nGuardLongJumpTargetCount;
};

extern const LoadConfig32 _load_config_used = {
    sizeof(LoadConfig32),
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    &__security_cookie,
    &__safe_se_handler_table,
    reinterpret_cast<uintptr_t>(&__safe_se_handler_count),
    &__guard_check_icall_fptr,
    nullptr, /* a dispatch pointer exists on x64 only */
    &__guard_fids_table,
    reinterpret_cast<uintptr_t>(&__guard_fids_count),
    reinterpret_cast<uintptr_t>(&__guard_flags),
    0,
    0,
    0,
    0,
    &__guard_iat_table,
    reinterpret_cast<uintptr_t>(&__guard_iat_count),
    &__guard_longjmp_table,
    reinterpret_cast<uintptr_t>(&__guard_longjmp_count),
};
}
