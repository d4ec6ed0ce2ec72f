/* exception/kel_base_exception.cpp - the exception base class the plug-in exports. */
#include "attrplug/kel_base_exception.h"

CKelBaseException::CKelBaseException() {}

CKelBaseException::CKelBaseException(const CKelBaseException &) {}

CKelBaseException::~CKelBaseException() {}

CKelBaseException &CKelBaseException::operator=(const CKelBaseException &) {
    return *this;
}

char *CKelBaseException::operator*() {
    return GetText();
}
