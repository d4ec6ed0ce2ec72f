/* attrplug/attrplug.h - everything a host author includes to use the plug-in. */
#ifndef ATTRPLUG_ATTRPLUG_H
#define ATTRPLUG_ATTRPLUG_H

#include "attrplug/api.h"
#include "attrplug/attrib_keys.h"
#include "attrplug/customization.h"
#include "attrplug/exports.h"
#include "attrplug/kel_base_exception.h"
#include "attrplug/records.h"

#endif
