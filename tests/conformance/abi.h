// conformance/abi.h - the plug-in's binary interface as a Microsoft-compiled host sees it.
#ifndef ATTRPLUG_CONFORMANCE_ABI_H
#define ATTRPLUG_CONFORMANCE_ABI_H

#include <stddef.h>
#include <stdint.h>

// Written from the interface description alone, never from the library's
// headers: if the library's table drifts from it, these checks see it.
namespace abi {

// The host's records, as 32-bit words.
struct TypeInfo {
    uint32_t words[3];
    int32_t nMode; // word 3: 2 loads the value at creation
};
struct Descriptor {
    int32_t nId;         // word 0
    uint32_t word1;      //
    uint32_t hSection;   // word 2
    uint32_t words[4];   // words 3 to 6
    TypeInfo *pTypeInfo; // word 7
};
static_assert(sizeof(Descriptor) == 32 && offsetof(Descriptor, pTypeInfo) == 28, "eight words");

// The exports, bound by name: plain C functions, __cdecl.
typedef int(__cdecl *InitFn)(void);
typedef void(__cdecl *TerminateFn)(void);
typedef void *(__cdecl *NewFn)(Descriptor *pDescriptor, const char *pszType);
typedef void(__cdecl *DeleteFn)(void *pObject);
typedef const char *(__cdecl *KeyListFn)(void);

// A customization object's virtual table, slot by slot. Every operation is
// __thiscall: the object in ECX, the arguments on the stack, popped by the callee.
enum Slot {
    kSlotDeletingDestructor = 0, // flags bit 0: free the memory
    kSlotGetParamId = 1,
    kSlotReserved1 = 2,
    kSlotSetAttrib = 3,
    kSlotReserved2 = 4,
    kSlotGetAttrib = 5,
    kSlotGetValue = 6,
    kSlotPeekValue = 7,
    kSlotReserved3 = 8,
    kSlotReserved4 = 9,
    kSlotReserved5 = 10,
    kSlotReserved6 = 11,
    kSlotRefreshValue = 12,
};
typedef void *(__thiscall *DeletingDestructorFn)(void *self, uint32_t flags);
typedef int32_t(__thiscall *GetParamIdFn)(void *self);
typedef int(__thiscall *Reserved1Fn)(void *self, uint32_t, uint32_t);
typedef int(__thiscall *SetAttribFn)(void *self, const char *key, const char *newValue,
                                     int32_t valueLen);
typedef int(__thiscall *Reserved2Fn)(void *self, uint32_t);
typedef char *(__thiscall *GetAttribFn)(void *self, const char *key, int32_t *outLen);
typedef int(__thiscall *GetValueFn)(void *self, char **outText, int32_t *outLen);
typedef int(__thiscall *PeekValueFn)(void *self, char **outText, int32_t *outLen);
typedef int(__thiscall *Reserved3Fn)(void *self, uint32_t, uint32_t);
typedef int(__thiscall *Reserved4Fn)(void *self, uint32_t, uint32_t, uint32_t);
typedef int(__thiscall *Reserved5Fn)(void *self, uint32_t);
typedef int(__thiscall *Reserved6Fn)(void *self);
typedef int(__thiscall *RefreshValueFn)(void *self, uint32_t flags);

// The function in slot n of an object's table.
template <typename Fn> Fn SlotOf(void *pObject, Slot n) {
    void **pTable = *static_cast<void ***>(pObject);
    return reinterpret_cast<Fn>(pTable[n]);
}

// The operations of one object, each called through its slot.
struct Object {
    void *p;

    void *DeletingDestructor(uint32_t flags) {
        return SlotOf<DeletingDestructorFn>(p, kSlotDeletingDestructor)(p, flags);
    }
    int32_t GetParamId() { return SlotOf<GetParamIdFn>(p, kSlotGetParamId)(p); }
    int Reserved1(uint32_t a, uint32_t b) {
        return SlotOf<Reserved1Fn>(p, kSlotReserved1)(p, a, b);
    }
    int SetAttrib(const char *key, const char *value, int32_t len) {
        return SlotOf<SetAttribFn>(p, kSlotSetAttrib)(p, key, value, len);
    }
    int Reserved2(uint32_t a) { return SlotOf<Reserved2Fn>(p, kSlotReserved2)(p, a); }
    char *GetAttrib(const char *key, int32_t *outLen) {
        return SlotOf<GetAttribFn>(p, kSlotGetAttrib)(p, key, outLen);
    }
    int GetValue(char **outText, int32_t *outLen) {
        return SlotOf<GetValueFn>(p, kSlotGetValue)(p, outText, outLen);
    }
    int PeekValue(char **outText, int32_t *outLen) {
        return SlotOf<PeekValueFn>(p, kSlotPeekValue)(p, outText, outLen);
    }
    int Reserved3(uint32_t a, uint32_t b) {
        return SlotOf<Reserved3Fn>(p, kSlotReserved3)(p, a, b);
    }
    int Reserved4(uint32_t a, uint32_t b, uint32_t c) {
        return SlotOf<Reserved4Fn>(p, kSlotReserved4)(p, a, b, c);
    }
    int Reserved5(uint32_t a) { return SlotOf<Reserved5Fn>(p, kSlotReserved5)(p, a); }
    int Reserved6() { return SlotOf<Reserved6Fn>(p, kSlotReserved6)(p); }
    int RefreshValue(uint32_t flags) {
        return SlotOf<RefreshValueFn>(p, kSlotRefreshValue)(p, flags);
    }
};

// The exported exception base: no data, a table of two slots (the deleting
// destructor, then GetText), members exported under their MSVC names.
typedef void *(__thiscall *ExceptionConstructFn)(void *self);
typedef void *(__thiscall *ExceptionCopyFn)(void *self, const void *other);
typedef void(__thiscall *ExceptionDestructFn)(void *self);
typedef void *(__thiscall *ExceptionAssignFn)(void *self, const void *other);
typedef char *(__thiscall *ExceptionTextFn)(void *self);
const char kExceptionConstruct[] = "??0CKelBaseException@@QAE@XZ";
const char kExceptionCopy[] = "??0CKelBaseException@@QAE@ABV0@@Z";
const char kExceptionDestruct[] = "??1CKelBaseException@@UAE@XZ";
const char kExceptionAssign[] = "??4CKelBaseException@@QAEAAV0@ABV0@@Z";
const char kExceptionStar[] = "??DCKelBaseException@@QAEPADXZ";
const char kExceptionTable[] = "??_7CKelBaseException@@6B@";

// What the host libraries offer a host beyond the plug-in's seven operations.
struct MemhubStats {
    uint64_t nAllocCalls;
    uint64_t nFailedAllocs;
    uint64_t nFreeCalls;
    uint64_t nBadFrees;
    uint64_t nLiveBlocks;
    uint64_t nLiveBytes;
    void *pLastBadFree;
};
typedef void(__cdecl *MemhubGetStatsFn)(MemhubStats *pStats);
typedef void(__cdecl *MemhubFailNthFn)(uint32_t k);
typedef uint32_t(__cdecl *SectionCreateFn)(void);
typedef int32_t(__cdecl *SectionRemoveFn)(uint32_t hSection);
typedef char *(__cdecl *SectionGetFn)(uint32_t hSection, const char *key);
typedef int32_t(__cdecl *SectionSetFn)(uint32_t hSection, const char *key, const char *value);
typedef void(__cdecl *SectionFailNextSetFn)(int32_t status);

// The host libraries' observers: each call of the plug-in told after it
// happened, in the order made.
enum { kMemhubAlloc = 1, kMemhubFree = 2 };
struct MemhubEvent {
    int eKind;
    uint32_t nBytes; // requested; for a free, the block's size
    void *pBlock;    // returned or freed
    int bBad;
};
enum { kSectionGet = 1, kSectionSet = 2 };
struct SectionEvent {
    int eKind;
    uint32_t hSection;
    const char *key;
    const char *value; // set: the caller's; get: the answer
    int32_t status;
};
enum { kPortkitStricmp = 1, kPortkitStrnicmp = 2, kPortkitStrncpy = 3 };
struct PortkitEvent {
    int eKind;
    const char *a; // for a copy, the destination
    const char *b; // for a copy, the source
    uint32_t n;
    int32_t flags;
    int32_t result;
};
typedef void(__cdecl *MemhubObserverFn)(void *pContext, const MemhubEvent *pEvent);
typedef void(__cdecl *MemhubSetObserverFn)(MemhubObserverFn observe, void *pContext);
typedef void(__cdecl *SectionObserverFn)(void *pContext, const SectionEvent *pEvent);
typedef void(__cdecl *SectionSetObserverFn)(SectionObserverFn observe, void *pContext);
typedef void(__cdecl *PortkitObserverFn)(void *pContext, const PortkitEvent *pEvent);
typedef void(__cdecl *PortkitSetObserverFn)(PortkitObserverFn observe, void *pContext);

} // namespace abi

#endif
