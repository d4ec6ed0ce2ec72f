// attrhost/customization.h - a customization object as attrhost calls it: each operation under
// the trace.
#ifndef ATTRHOST_CUSTOMIZATION_H
#define ATTRHOST_CUSTOMIZATION_H

#include <cstdint>
#include <string>

#include "attrplug/attrplug.h"
#include "object_table.h"
#include "trace.h"

namespace attrhost {

class Customization {
public:
    // pObject as NewCustomization made it for the parameter called subject, its operations
    // called through the table of abi.
    Customization(CParamExt *pObject, ObjectAbi abi, Trace &trace, std::string subject);
    Customization(Customization &&) = default;
    Customization(const Customization &) = delete;
    Customization &operator=(const Customization &) = delete;

    CParamExt *Object() const { return m_pObject; }
    const std::string &Subject() const { return m_subject; }

    int32_t GetParamId();
    int SetAttrib(const char *key, const char *newValue, int32_t valueLen);
    char *GetAttrib(const char *key, int32_t *outLen);
    int GetValue(char **outText, int32_t *outLen);
    int PeekValue(char **outText, int32_t *outLen);
    int RefreshValue(uint32_t flags);

    // Whether the object answers "IsEncrypt" with "YES".
    bool IsEncrypted();

private:
    // A trace that keeps an encrypted parameter's values from view must know whether this one
    // is: it asks the object itself, after it was made and after each SetAttrib, outside any
    // traced operation, so the question (which only --trace without --reveal asks) does not
    // show among the command's own calls.
    void LearnWhetherEncrypted();

    CParamExt *m_pObject;
    ObjectView m_view;
    Trace &m_trace;
    std::string m_subject;
    bool m_bEncrypted = false; // as last learnt; only a trace that hides values asks
};

} // namespace attrhost

#endif
