/* customization/list_entry_base.cpp - the polymorphic root of every customization object. */
#include "customization/list_entry_base.h"

CDovLlistEntryBase::~CDovLlistEntryBase() {}
