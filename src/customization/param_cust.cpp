/* customization/param_cust.cpp - the customization object the plug-in hands out. */
#include "customization/param_cust.h"

#include "attrplug/host/memhub.h"
#include "attrplug/host/portkit.h"
#include "attrplug/host/settingsbook.h"
#include "customization/attrib_keys.h"
#include "customization/out_of_line.h"
#include "customization/parse_flag.h"
#include "customization/status.h"
#include "customization/text.h"

/* What a read of "IsServer" or "IsEncrypt" answers; shared by every object. */
static const char kFlagSet[] = "YES";
static const char kFlagClear[] = "NO";

CParamCust::CParamCust(ParamDescriptor *pDescriptor, const char *pszType)
    : CParamExt(pDescriptor, pszType), m_bLoadAtCreate(0), m_hSection(0),
      m_pszCurrentValue(nullptr), m_pszPrompt(nullptr), m_bIsServer(0), m_bIsEncrypt(0) {
    m_hSection = pDescriptor->hSection;
    m_bLoadAtCreate = pDescriptor->pTypeInfo->nMode == PARAM_MODE_LOAD_AT_CREATE ? 1 : 0;
    /* The four cached attributes are read even without a section: the
       settings library answers for handle 0 itself. */
    m_pszCurrentValue = DuplicateText(settingsbook_get_attrib(m_hSection, "CurrentValue"));
    m_pszPrompt = DuplicateText(settingsbook_get_attrib(m_hSection, "Prompt"));
    m_bIsServer = ParseFlag(settingsbook_get_attrib(m_hSection, "IsServer"));
    m_bIsEncrypt = ParseFlag(settingsbook_get_attrib(m_hSection, "IsEncrypt"));
}

CParamCust::~CParamCust() {
    ReleaseText(&m_pszCurrentValue);
    ReleaseText(&m_pszPrompt);
    ReleaseText(&m_pszValue);
}

int CParamCust::Reserved1(uint32_t, uint32_t) {
    return kStatusRefused;
}

int CParamCust::SetAttrib(const char *key, const char *newValue, int32_t valueLen) {
    if (key == nullptr || newValue == nullptr)
        return kStatusRefused;
    /* Compared over the key's own length, so every leading part of "value",
       the empty key included, selects the value buffer too. */
    if (portkit_strnicmp(key, "value", TextLength(key), PORTKIT_FOLD_CASE) == 0)
        return StoreValue(newValue, valueLen);

    if (IsAttribKey(key, kKeyOriginalValue))
        return settingsbook_set_attrib(m_hSection, key, newValue);
    if (IsAttribKey(key, kKeyCurrentValue))
        return StoreCopy(&m_pszCurrentValue, key, newValue);
    if (IsAttribKey(key, kKeyPrompt))
        return StoreCopy(&m_pszPrompt, key, newValue);
    /* The section gets the caller's key and whole text, and its status is
       the answer; the cache is not rolled back when it fails. */
    if (IsAttribKey(key, kKeyIsServer)) {
        m_bIsServer = ParseFlag(newValue);
        return settingsbook_set_attrib(m_hSection, key, newValue);
    }
    if (IsAttribKey(key, kKeyIsEncrypt)) {
        m_bIsEncrypt = ParseFlag(newValue);
        return settingsbook_set_attrib(m_hSection, key, newValue);
    }
    if (IsAttribKey(key, kKeyDirection) || IsAttribKey(key, kKeyJXType) ||
        IsAttribKey(key, kKeyDefaultValue) || IsAttribKey(key, kKeyDescription) ||
        IsAttribKey(key, kKeyComponentRuntimeValue))
        return settingsbook_set_attrib(m_hSection, key, newValue);
    return kStatusOk; /* not a key this object writes */
}

int CParamCust::Reserved2(uint32_t) {
    return kStatusRefused;
}

/* The read of "value" answers what the virtual GetValue, which hosts may
   see called, puts in a local of its own. */
static ATTRPLUG_OUT_OF_LINE char *ReadValue(CParamCust *pObject, int32_t *outLen) {
    char *pszValue = nullptr;
    pObject->GetValue(&pszValue, outLen);
    return pszValue;
}

char *CParamCust::GetAttrib(const char *key, int32_t *outLen) {
    if (key == nullptr)
        return nullptr;
    if (IsAttribKey(key, kKeyValue))
        return ReadValue(this, outLen);
    if (IsAttribKey(key, kKeyParamName))
        return settingsbook_get_attrib(m_hSection, "ParamName");
    if (IsAttribKey(key, kKeyType))
        return m_pszType;
    /* The section's keys are asked for under the caller's own spelling. */
    if (IsAttribKey(key, kKeyOriginalValue))
        return settingsbook_get_attrib(m_hSection, key);
    if (IsAttribKey(key, kKeyCurrentValue))
        return m_pszCurrentValue;
    if (IsAttribKey(key, kKeyPrompt))
        return m_pszPrompt;
    if (IsAttribKey(key, kKeyIsServer))
        return const_cast<char *>(m_bIsServer ? kFlagSet : kFlagClear);
    if (IsAttribKey(key, kKeyIsEncrypt))
        return const_cast<char *>(m_bIsEncrypt ? kFlagSet : kFlagClear);
    if (IsAttribKey(key, kKeyDirection) || IsAttribKey(key, kKeyJXType) ||
        IsAttribKey(key, kKeyDefaultValue) || IsAttribKey(key, kKeyDescription) ||
        IsAttribKey(key, kKeyComponentRuntimeValue))
        return settingsbook_get_attrib(m_hSection, key);
    return nullptr;
}

int CParamCust::GetValue(char **outText, int32_t *outLen) {
    if (m_pszValue == nullptr)
        LoadValue();
    if (outText != nullptr)
        *outText = m_pszValue;
    if (outLen != nullptr)
        *outLen = m_pszValue != nullptr ? static_cast<int32_t>(TextLength(m_pszValue)) : 0;
    return kStatusOk;
}

int CParamCust::RefreshValue(uint32_t flags) {
    if ((flags & 1u) != 0 || m_pszValue == nullptr)
        LoadValue();
    return kStatusOk;
}

int CParamCust::LoadValue() {
    ReleaseText(&m_pszValue);
    if (m_pszCurrentValue == nullptr)
        return kStatusOk;
    uint32_t nLength = TextLength(m_pszCurrentValue);
    char *pszBuffer = static_cast<char *>(memhub_alloc(nLength + 1));
    if (pszBuffer == nullptr)
        return kStatusOk; /* stays empty; the next read tries again */
    portkit_strncpy(pszBuffer, m_pszCurrentValue, nLength, 0);
    pszBuffer[nLength] = '\0';
    m_pszValue = pszBuffer;
    return kStatusOk;
}

int CParamCust::PrepareValue() {
    RefreshValue(0);
    return kStatusOk;
}

int CParamCust::StoreValue(const char *newValue, int32_t valueLen) {
    if (valueLen < 0)
        return kStatusRefused;
    ReleaseText(&m_pszValue);
    uint32_t nLength = static_cast<uint32_t>(valueLen);
    char *pszBuffer = static_cast<char *>(memhub_alloc(nLength + 1));
    if (pszBuffer == nullptr)
        return kStatusRefused; /* the buffer is empty now, as after construction */
    portkit_strncpy(pszBuffer, newValue, nLength, 0);
    pszBuffer[nLength] = '\0';
    m_pszValue = pszBuffer;
    return kStatusOk;
}

int CParamCust::StoreCopy(char **ppszCache, const char *key, const char *newValue) {
    /* Hosts see the old copy go back to memhub before the new one is asked for. */
    ReleaseText(ppszCache);
    *ppszCache = DuplicateText(newValue);
    /* Without its copy the object reads the attribute as absent; the section
       is left as it was, so the failure the caller sees is the whole story. */
    if (*ppszCache == nullptr)
        return kStatusRefused;
    return settingsbook_set_attrib(m_hSection, key, newValue);
}
