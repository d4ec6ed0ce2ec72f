/* customization/param_ext.cpp - the abstract base of every customization object. */
#include "customization/param_ext.h"

#include "customization/status.h"
#include "customization/text.h"
#include "host/memhub.h"
#include "host/settingsbook.h"

CParamExt::CParamExt(ParamDescriptor *pDescriptor, const char *pszType)
    : m_pszValue(nullptr), m_dwReserved1(0), m_pszType(nullptr), m_nParamId(0), m_pszScope(nullptr),
      m_pDescriptor(pDescriptor), m_dwReserved2(0), m_pQueue(nullptr), m_dwReserved3(0) {
    if (pDescriptor != nullptr)
        m_nParamId = pDescriptor->nId;
    m_pszType = DuplicateText(pszType);
    if (pDescriptor != nullptr && pDescriptor->hSection != 0)
        m_pszScope = settingsbook_get_attrib(pDescriptor->hSection, "Scope");
}

CParamExt::~CParamExt() {
    if (m_pszType != nullptr)
        memhub_free(m_pszType);
}

int32_t CParamExt::GetParamId() {
    return m_nParamId;
}

int CParamExt::PeekValue(char **outText, int32_t *outLen) {
    if (outText != nullptr)
        *outText = m_pszValue;
    if (outLen != nullptr)
        *outLen = m_pszValue != nullptr ? static_cast<int32_t>(TextLength(m_pszValue)) : 0;
    return kStatusOk;
}

int CParamExt::Reserved3(uint32_t, uint32_t) {
    return kStatusRefused;
}

int CParamExt::Reserved4(uint32_t, uint32_t, uint32_t) {
    return kStatusRefused;
}

int CParamExt::Reserved5(uint32_t) {
    return kStatusRefused;
}

int CParamExt::Reserved6() {
    return kStatusRefused;
}
