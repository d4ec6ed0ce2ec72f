/* attrplug/kel_base_exception.h - the exception base class the plug-in exports. */
#ifndef ATTRPLUG_KEL_BASE_EXCEPTION_H
#define ATTRPLUG_KEL_BASE_EXCEPTION_H

#include "attrplug/api.h"

/*
 * An abstract base for a host's exception objects. It has no state: a derived
 * class adds what it needs and supplies GetText, whose text it owns. The
 * plug-in itself never creates, throws or catches one. Objects come from the
 * ordinary global heap, not the host allocator. A host may throw a derived
 * object and catch it as CKelBaseException &.
 */
class ATTRPLUG_API CKelBaseException {
public:
    CKelBaseException();
    /* There is nothing to copy; the source is not read. */
    CKelBaseException(const CKelBaseException &other);
    virtual ~CKelBaseException();
    /* Copies nothing; returns this object. */
    CKelBaseException &operator=(const CKelBaseException &other);

    /* The text of the most-derived class: GetText's very pointer. */
    char *operator*();

    virtual char *GetText() = 0;
};

#endif
