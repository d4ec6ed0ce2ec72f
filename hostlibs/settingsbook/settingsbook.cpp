/* settingsbook/settingsbook.cpp - parameter settings sections held in memory. */
#include "settingsbook/settingsbook_control.h"

#include "common/platform.h"
#include "settingsbook/same_key.h"

namespace {

/* One attribute; both texts are NUL-terminated copies on the C heap. */
struct Attrib {
    char *pszKey;
    char *pszValue;
};

struct Section {
    uint32_t hSection; /* 0: a free entry */
    Attrib *pAttribs;
    uint32_t nAttribs;
    uint32_t nCapacity;
};

struct State {
    hostlib::Lock lock;
    Section *pSections = nullptr;
    uint32_t nSections = 0; /* entries in use or free */
    uint32_t nCapacity = 0;
    uint32_t hLast = 0; /* handles are never reused */
    bool bFailNextSet = false;
    int32_t nFailStatus = 0;
    settingsbook_observer observe = nullptr;
    void *pObserverContext = nullptr;
};

State g_state;

using settingsbook_impl::SameKey;

char *CopyText(const char *pszText) {
    size_t nSize = 1;
    while (pszText[nSize - 1] != '\0')
        ++nSize;
    char *pszCopy = static_cast<char *>(hostlib::HeapAlloc(nSize));
    if (pszCopy == nullptr)
        return nullptr;
    for (size_t i = 0; i < nSize; ++i)
        pszCopy[i] = pszText[i];
    return pszCopy;
}

/* Grows an array of T to hold one more element; false when out of memory. */
template <typename T> bool Reserve(T *&pItems, uint32_t nItems, uint32_t &nCapacity) {
    if (nItems < nCapacity)
        return true;
    uint32_t nNew = nCapacity == 0 ? 8 : nCapacity * 2;
    T *pNew = static_cast<T *>(hostlib::HeapAlloc(nNew * sizeof(T)));
    if (pNew == nullptr)
        return false;
    for (uint32_t i = 0; i < nItems; ++i)
        pNew[i] = pItems[i];
    hostlib::HeapFree(pItems);
    pItems = pNew;
    nCapacity = nNew;
    return true;
}

Section *FindSection(uint32_t hSection) {
    if (hSection == 0)
        return nullptr;
    for (uint32_t i = 0; i < g_state.nSections; ++i) {
        if (g_state.pSections[i].hSection == hSection)
            return &g_state.pSections[i];
    }
    return nullptr;
}

Attrib *FindAttrib(Section &section, const char *key) {
    for (uint32_t i = 0; i < section.nAttribs; ++i) {
        if (SameKey(section.pAttribs[i].pszKey, key))
            return &section.pAttribs[i];
    }
    return nullptr;
}

int32_t SetAttrib(uint32_t hSection, const char *key, const char *value) {
    if (key == nullptr || value == nullptr)
        return SETTINGSBOOK_E_ARGUMENT;
    Section *pSection = FindSection(hSection);
    if (pSection == nullptr)
        return SETTINGSBOOK_E_NO_SECTION;
    char *pszValue = CopyText(value);
    if (pszValue == nullptr)
        return SETTINGSBOOK_E_NO_MEMORY;
    if (Attrib *pAttrib = FindAttrib(*pSection, key)) {
        hostlib::HeapFree(pAttrib->pszValue);
        pAttrib->pszValue = pszValue;
        return SETTINGSBOOK_OK;
    }
    char *pszKey = CopyText(key);
    if (pszKey == nullptr ||
        !Reserve(pSection->pAttribs, pSection->nAttribs, pSection->nCapacity)) {
        hostlib::HeapFree(pszKey);
        hostlib::HeapFree(pszValue);
        return SETTINGSBOOK_E_NO_MEMORY;
    }
    pSection->pAttribs[pSection->nAttribs++] = Attrib{pszKey, pszValue};
    return SETTINGSBOOK_OK;
}

} // namespace

extern "C" {

SETTINGSBOOK_API char *HOSTLIB_CALL settingsbook_get_attrib(uint32_t hSection, const char *key) {
    char *pszValue = nullptr;
    settingsbook_observer observe;
    void *pContext;
    {
        hostlib::Guard guard(g_state.lock);
        Section *pSection = FindSection(hSection);
        if (pSection != nullptr && key != nullptr) {
            if (Attrib *pAttrib = FindAttrib(*pSection, key))
                pszValue = pAttrib->pszValue;
        }
        observe = g_state.observe;
        pContext = g_state.pObserverContext;
    }
    if (observe != nullptr) {
        settingsbook_event event{SETTINGSBOOK_EVENT_GET, hSection, key, pszValue, 0};
        observe(pContext, &event);
    }
    return pszValue;
}

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_set_attrib(uint32_t hSection, const char *key,
                                                              const char *value) {
    int32_t status;
    settingsbook_observer observe;
    void *pContext;
    {
        hostlib::Guard guard(g_state.lock);
        if (g_state.bFailNextSet) {
            g_state.bFailNextSet = false;
            status = g_state.nFailStatus;
        } else {
            status = SetAttrib(hSection, key, value);
        }
        observe = g_state.observe;
        pContext = g_state.pObserverContext;
    }
    if (observe != nullptr) {
        settingsbook_event event{SETTINGSBOOK_EVENT_SET, hSection, key, value, status};
        observe(pContext, &event);
    }
    return status;
}

SETTINGSBOOK_API uint32_t HOSTLIB_CALL settingsbook_create_section(void) {
    hostlib::Guard guard(g_state.lock);
    Section *pFree = nullptr;
    for (uint32_t i = 0; pFree == nullptr && i < g_state.nSections; ++i) {
        if (g_state.pSections[i].hSection == 0)
            pFree = &g_state.pSections[i];
    }
    if (pFree == nullptr) {
        if (!Reserve(g_state.pSections, g_state.nSections, g_state.nCapacity))
            return 0;
        pFree = &g_state.pSections[g_state.nSections++];
    }
    *pFree = Section{++g_state.hLast, nullptr, 0, 0};
    return pFree->hSection;
}

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_remove_section(uint32_t hSection) {
    hostlib::Guard guard(g_state.lock);
    Section *pSection = FindSection(hSection);
    if (pSection == nullptr)
        return SETTINGSBOOK_E_NO_SECTION;
    for (uint32_t i = 0; i < pSection->nAttribs; ++i) {
        hostlib::HeapFree(pSection->pAttribs[i].pszKey);
        hostlib::HeapFree(pSection->pAttribs[i].pszValue);
    }
    hostlib::HeapFree(pSection->pAttribs);
    *pSection = Section{0, nullptr, 0, 0};
    return SETTINGSBOOK_OK;
}

SETTINGSBOOK_API uint32_t HOSTLIB_CALL settingsbook_attrib_count(uint32_t hSection) {
    hostlib::Guard guard(g_state.lock);
    Section *pSection = FindSection(hSection);
    return pSection != nullptr ? pSection->nAttribs : 0;
}

SETTINGSBOOK_API int32_t HOSTLIB_CALL settingsbook_attrib_at(uint32_t hSection, uint32_t index,
                                                             const char **pKey,
                                                             const char **pValue) {
    hostlib::Guard guard(g_state.lock);
    Section *pSection = FindSection(hSection);
    if (pSection == nullptr)
        return SETTINGSBOOK_E_NO_SECTION;
    if (index >= pSection->nAttribs)
        return SETTINGSBOOK_E_RANGE;
    *pKey = pSection->pAttribs[index].pszKey;
    *pValue = pSection->pAttribs[index].pszValue;
    return SETTINGSBOOK_OK;
}

SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_fail_next_set(int32_t status) {
    hostlib::Guard guard(g_state.lock);
    g_state.bFailNextSet = true;
    g_state.nFailStatus = status;
}

SETTINGSBOOK_API void HOSTLIB_CALL settingsbook_set_observer(settingsbook_observer observe,
                                                             void *pContext) {
    hostlib::Guard guard(g_state.lock);
    g_state.observe = observe;
    g_state.pObserverContext = pContext;
}
}
