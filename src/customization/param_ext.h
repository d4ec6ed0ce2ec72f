/* customization/param_ext.h - the abstract base of every customization object. */
#ifndef ATTRPLUG_CUSTOMIZATION_PARAM_EXT_H
#define ATTRPLUG_CUSTOMIZATION_PARAM_EXT_H

#include <stdint.h>

#include "attrplug/records.h"
#include "customization/list_entry_base.h"
#include "customization/mnew.h"
#include "memory/allocator.h"

class SegmentedQueue;

/*
 * The state every customization object has, and the virtual interface the
 * host calls. The host calls by slot, so the order of the virtual operations
 * below is the order of the table and must never change: the destructor
 * (slot 0, from CDovLlistEntryBase), then GetParamId ... RefreshValue.
 */
class CParamExt : public MNew, public CDovLlistEntryBase {
public:
    /*
     * Copies the type name, takes the descriptor's id and, when the
     * descriptor names a section, reads its "Scope". This part alone would
     * take a null descriptor (id 0, no read), but CParamCust reads the
     * descriptor too, so every object needs one: NewCustomization refuses a
     * null descriptor before anything is built.
     */
    CParamExt(ParamDescriptor *pDescriptor, const char *pszType);
    ~CParamExt() override;

    virtual int32_t GetParamId();
    /* The reserved operations hold their slots, so that every later operation
       keeps its place in the table hosts call by; they refuse with -1. */
    virtual int Reserved1(uint32_t, uint32_t) = 0;
    virtual int SetAttrib(const char *key, const char *newValue, int32_t valueLen) = 0;
    virtual int Reserved2(uint32_t) = 0;
    virtual char *GetAttrib(const char *key, int32_t *outLen) = 0;
    virtual int GetValue(char **outText, int32_t *outLen) = 0;
    /* The value buffer as it is, never loading; writes only through non-null pointers. */
    virtual int PeekValue(char **outText, int32_t *outLen);
    virtual int Reserved3(uint32_t, uint32_t);
    virtual int Reserved4(uint32_t, uint32_t, uint32_t);
    virtual int Reserved5(uint32_t);
    virtual int Reserved6();
    virtual int RefreshValue(uint32_t flags) = 0;

protected:
    /* Hosts rely on the fields' order and sizes too: the reserved words and the
       fields nothing here reads back keep their places. */
    char *m_pszValue;               /* value buffer, owned and filled by the derived class */
    uint32_t m_dwReserved1;         /* stays 0 */
    char *m_pszType;                /* private copy of the type name; null if none could be had */
    int32_t m_nParamId;             /* the descriptor's nId, 0 without a descriptor */
    char *m_pszScope;               /* the section's "Scope", borrowed; never read back */
    ParamDescriptor *m_pDescriptor; /* borrowed from the host; never read back */
    uint32_t m_dwReserved2;         /* stays 0 */
    CMyStlAllocator m_allocator;    /* serves the queue's item blocks */
    SegmentedQueue *m_pQueue;       /* owned; only for the table types */
    uint32_t m_dwReserved3;         /* stays 0 */
};

#endif
