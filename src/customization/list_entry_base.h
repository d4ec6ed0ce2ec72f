/* customization/list_entry_base.h - the polymorphic root of every customization object. */
#ifndef ATTRPLUG_CUSTOMIZATION_LIST_ENTRY_BASE_H
#define ATTRPLUG_CUSTOMIZATION_LIST_ENTRY_BASE_H

/* No data; its virtual destructor takes the first slot of every object's table. */
class CDovLlistEntryBase {
public:
    virtual ~CDovLlistEntryBase();
};

#endif
