/* customization/status.h - the statuses that object operations return. */
#ifndef ATTRPLUG_CUSTOMIZATION_STATUS_H
#define ATTRPLUG_CUSTOMIZATION_STATUS_H

enum {
    kStatusOk = 0,       /* done, or nothing to do */
    kStatusRefused = -1, /* null argument, unsupported operation, or no memory for a copy */
};

#endif
