/* customization/param_ext.cpp - the abstract base of every customization object. */
#include "customization/param_ext.h"

#include "attrplug/host/memhub.h"
#include "attrplug/host/settingsbook.h"
#include "customization/out_of_line.h"
#include "customization/status.h"
#include "customization/text.h"
#include "memory/global_heap.h"
#include "memory/segmented_queue.h"

/* True when pszText is pszName exactly, terminator included; reads up to the first difference. */
static bool IsExactly(const char *pszText, const char *pszName) {
    for (uint32_t i = 0; pszText[i] == pszName[i]; ++i) {
        if (pszName[i] == '\0')
            return true;
    }
    return false;
}

/* True for the table types "Table" and "Spreadsheet"; nothing past the name's NUL is read. */
static bool IsTableType(const char *pszType) {
    return IsExactly(pszType, "Table") || IsExactly(pszType, "Spreadsheet");
}

/*
 * The queue of an object of a table type, or null when the global heap has no
 * record for it (the object then simply has no queue). The record is the
 * global heap's, not the host's. The new queue is a copy of an empty one only
 * to bind its allocators: a copy keeps the block allocator (pAllocator) and
 * takes its map from the global heap.
 */
static ATTRPLUG_OUT_OF_LINE SegmentedQueue *NewTableQueue(CMyStlAllocator *pAllocator) {
    SegmentedQueue empty(pAllocator);
    SegmentedQueue *pQueue = new (std::nothrow) SegmentedQueue(empty);
    empty.Clear(); /* ended as the object's own queue is, cleared first: nothing to give back */
    return pQueue;
}

CParamExt::CParamExt(ParamDescriptor *pDescriptor, const char *pszType)
    : m_pszValue(nullptr), m_dwReserved1(0), m_pszType(nullptr), m_nParamId(0), m_pszScope(nullptr),
      m_pDescriptor(pDescriptor), m_dwReserved2(0), m_pQueue(nullptr), m_dwReserved3(0) {
    if (pDescriptor != nullptr)
        m_nParamId = pDescriptor->nId;
    m_pszType = DuplicateText(pszType);
    /* Hosts watch for this read; its answer is kept, but nothing reads it back. */
    if (pDescriptor != nullptr && pDescriptor->hSection != 0)
        m_pszScope = settingsbook_get_attrib(pDescriptor->hSection, "Scope");
    if (IsTableType(pszType))
        m_pQueue = NewTableQueue(&m_allocator);
}

CParamExt::~CParamExt() {
    if (m_pszType != nullptr)
        memhub_free(m_pszType);
    if (m_pQueue != nullptr) {
        /* Cleared here, so that every block goes back through m_allocator
           before it ends (after this body), whatever the queue's destructor
           does; that destructor clears too, and then finds nothing. */
        m_pQueue->Clear();
        /* The counterpart of the non-throwing new above: destructor, then the
           plain single-object release of the global heap. */
        m_pQueue->~SegmentedQueue();
        GlobalFreeObject(m_pQueue);
    }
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
