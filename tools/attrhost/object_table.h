// attrhost/object_table.h - a customization object, called through the table its DLL laid out.
#ifndef ATTRHOST_OBJECT_TABLE_H
#define ATTRHOST_OBJECT_TABLE_H

#include <cstdint>

#include "attrplug/attrplug.h"

namespace attrhost {

// How the plug-in's compiler laid out an object's virtual table. The exports are plain C, so
// one program drives a plug-in of either kind; only the objects' operations differ.
enum class ObjectAbi {
    kItanium, // GCC and Clang on Linux, MinGW: the header's class is the table
    kMsvc,    // the Microsoft layout: one deleting destructor in slot 0, __thiscall
};
const char *AbiName(ObjectAbi abi);
// Whether this program can call objects laid out as abi (the MSVC table is 32-bit x86 only).
bool CanCall(ObjectAbi abi);

struct ObjectTable;

// One object and the operations the host calls on it, by the names of customization.h.
class ObjectView {
public:
    ObjectView(CParamExt *pObject, ObjectAbi abi);

    int32_t GetParamId();
    int SetAttrib(const char *key, const char *newValue, int32_t valueLen);
    char *GetAttrib(const char *key, int32_t *outLen);
    int GetValue(char **outText, int32_t *outLen);
    int PeekValue(char **outText, int32_t *outLen);
    int RefreshValue(uint32_t flags);

private:
    CParamExt *m_pObject;
    const ObjectTable *m_pTable;
};

} // namespace attrhost

#endif
