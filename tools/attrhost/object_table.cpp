// attrhost/object_table.cpp - the operations of an object, through the header's class or by slot
// of the Microsoft table.
#include "object_table.h"

namespace attrhost {

struct ObjectTable {
    int32_t (*GetParamId)(CParamExt *pObject);
    int (*SetAttrib)(CParamExt *pObject, const char *key, const char *newValue, int32_t valueLen);
    char *(*GetAttrib)(CParamExt *pObject, const char *key, int32_t *outLen);
    int (*GetValue)(CParamExt *pObject, char **outText, int32_t *outLen);
    int (*PeekValue)(CParamExt *pObject, char **outText, int32_t *outLen);
    int (*RefreshValue)(CParamExt *pObject, uint32_t flags);
};

namespace {

// The compiler that built attrhost lays out the header's class as the plug-in's did.
const ObjectTable kItaniumTable = {
    [](CParamExt *p) { return p->GetParamId(); },
    [](CParamExt *p, const char *key, const char *value, int32_t len) {
        return p->SetAttrib(key, value, len);
    },
    [](CParamExt *p, const char *key, int32_t *outLen) { return p->GetAttrib(key, outLen); },
    [](CParamExt *p, char **outText, int32_t *outLen) { return p->GetValue(outText, outLen); },
    [](CParamExt *p, char **outText, int32_t *outLen) { return p->PeekValue(outText, outLen); },
    [](CParamExt *p, uint32_t flags) { return p->RefreshValue(flags); },
};

#if defined(__i386__)
// The Microsoft table: slot 0 the deleting destructor, then the operations in the order the
// header declares them, each __thiscall (the object in ECX, the callee pops the arguments).
// attrhost never deletes an object itself (DeleteCustomization does), so slot 0 is not called.
enum Slot : unsigned {
    kSlotGetParamId = 1,
    kSlotSetAttrib = 3,
    kSlotGetAttrib = 5,
    kSlotGetValue = 6,
    kSlotPeekValue = 7,
    kSlotRefreshValue = 12,
};

// GCC applies thiscall to a plain function's type too, and says so only under -Wpedantic: the
// object is passed first, as the member functions' hidden this would be.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#define ATTRHOST_THISCALL __attribute__((thiscall))
typedef int32_t(ATTRHOST_THISCALL *GetParamIdFn)(CParamExt *);
typedef int(ATTRHOST_THISCALL *SetAttribFn)(CParamExt *, const char *, const char *, int32_t);
typedef char *(ATTRHOST_THISCALL *GetAttribFn)(CParamExt *, const char *, int32_t *);
typedef int(ATTRHOST_THISCALL *ValueFn)(CParamExt *, char **, int32_t *);
typedef int(ATTRHOST_THISCALL *RefreshValueFn)(CParamExt *, uint32_t);
#undef ATTRHOST_THISCALL
#pragma GCC diagnostic pop

template <typename Fn> Fn SlotOf(CParamExt *pObject, Slot slot) {
    void *const *pTable = *reinterpret_cast<void *const *const *>(pObject);
    return reinterpret_cast<Fn>(pTable[slot]);
}

const ObjectTable kMsvcTable = {
    [](CParamExt *p) { return SlotOf<GetParamIdFn>(p, kSlotGetParamId)(p); },
    [](CParamExt *p, const char *key, const char *value, int32_t len) {
        return SlotOf<SetAttribFn>(p, kSlotSetAttrib)(p, key, value, len);
    },
    [](CParamExt *p, const char *key, int32_t *outLen) {
        return SlotOf<GetAttribFn>(p, kSlotGetAttrib)(p, key, outLen);
    },
    [](CParamExt *p, char **outText, int32_t *outLen) {
        return SlotOf<ValueFn>(p, kSlotGetValue)(p, outText, outLen);
    },
    [](CParamExt *p, char **outText, int32_t *outLen) {
        return SlotOf<ValueFn>(p, kSlotPeekValue)(p, outText, outLen);
    },
    [](CParamExt *p, uint32_t flags) {
        return SlotOf<RefreshValueFn>(p, kSlotRefreshValue)(p, flags);
    },
};
#endif

} // namespace

const char *AbiName(ObjectAbi abi) {
    return abi == ObjectAbi::kMsvc ? "MSVC" : "Itanium";
}

bool CanCall(ObjectAbi abi) {
#if defined(__i386__)
    (void)abi;
    return true;
#else
    return abi == ObjectAbi::kItanium;
#endif
}

ObjectView::ObjectView(CParamExt *pObject, ObjectAbi abi)
    : m_pObject(pObject), m_pTable(&kItaniumTable) {
#if defined(__i386__)
    if (abi == ObjectAbi::kMsvc)
        m_pTable = &kMsvcTable;
#else
    (void)abi; // Plugin::Load refuses a table this program cannot call
#endif
}

int32_t ObjectView::GetParamId() {
    return m_pTable->GetParamId(m_pObject);
}
int ObjectView::SetAttrib(const char *key, const char *newValue, int32_t valueLen) {
    return m_pTable->SetAttrib(m_pObject, key, newValue, valueLen);
}
char *ObjectView::GetAttrib(const char *key, int32_t *outLen) {
    return m_pTable->GetAttrib(m_pObject, key, outLen);
}
int ObjectView::GetValue(char **outText, int32_t *outLen) {
    return m_pTable->GetValue(m_pObject, outText, outLen);
}
int ObjectView::PeekValue(char **outText, int32_t *outLen) {
    return m_pTable->PeekValue(m_pObject, outText, outLen);
}
int ObjectView::RefreshValue(uint32_t flags) {
    return m_pTable->RefreshValue(m_pObject, flags);
}

} // namespace attrhost
