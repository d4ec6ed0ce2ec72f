// attrhost/customization.cpp - a customization object as attrhost calls it: each operation
// under the trace.
#include "customization.h"

#include <cstring>

#include "host.h"

namespace attrhost {

namespace {

bool IsYes(const char *pszFlag) {
    return pszFlag != nullptr && std::strcmp(pszFlag, "YES") == 0;
}

} // namespace

Customization::Customization(CParamExt *pObject, ObjectAbi abi, Trace &trace, std::string subject)
    : m_pObject(pObject), m_view(pObject, abi), m_trace(trace), m_subject(std::move(subject)) {
    LearnWhetherEncrypted();
}

void Customization::LearnWhetherEncrypted() {
    if (!m_trace.Keeps() || m_trace.Reveals())
        return;
    m_bEncrypted = IsYes(m_view.GetAttrib("IsEncrypt", nullptr));
    if (m_bEncrypted)
        m_trace.HideValuesOfLatest();
}

int32_t Customization::GetParamId() {
    Trace::Operation operation(m_trace, m_subject, "GetParamId", NoArguments);
    return m_view.GetParamId();
}

int Customization::SetAttrib(const char *key, const char *newValue, int32_t valueLen) {
    int status;
    {
        const bool bHidden = m_bEncrypted && key != nullptr && CarriesValue(key);
        Trace::Operation operation(
            m_trace, m_subject, "SetAttrib",
            [&] {
                return json::array(
                    {ArgumentText(key, false), ArgumentText(newValue, bHidden), valueLen});
            },
            m_bEncrypted);
        status = m_view.SetAttrib(key, newValue, valueLen);
    }
    LearnWhetherEncrypted();
    return status;
}

char *Customization::GetAttrib(const char *key, int32_t *outLen) {
    Trace::Operation operation(
        m_trace, m_subject, "GetAttrib", [&] { return json::array({ArgumentText(key, false)}); },
        m_bEncrypted);
    return m_view.GetAttrib(key, outLen);
}

int Customization::GetValue(char **outText, int32_t *outLen) {
    Trace::Operation operation(m_trace, m_subject, "GetValue", NoArguments, m_bEncrypted);
    return m_view.GetValue(outText, outLen);
}

int Customization::PeekValue(char **outText, int32_t *outLen) {
    Trace::Operation operation(m_trace, m_subject, "PeekValue", NoArguments, m_bEncrypted);
    return m_view.PeekValue(outText, outLen);
}

int Customization::RefreshValue(uint32_t flags) {
    Trace::Operation operation(
        m_trace, m_subject, "RefreshValue", [&] { return json::array({flags}); }, m_bEncrypted);
    return m_view.RefreshValue(flags);
}

bool Customization::IsEncrypted() {
    return IsYes(GetAttrib("IsEncrypt", nullptr));
}

} // namespace attrhost
