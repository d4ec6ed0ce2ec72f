/* attrplug/customization.h - a customization object as the host calls it. */
#ifndef ATTRPLUG_CUSTOMIZATION_H
#define ATTRPLUG_CUSTOMIZATION_H

#include <stdint.h>

/*
 * The virtual interface of every object that NewCustomization returns, in the
 * order of its virtual table: both sides rely on this order, so never reorder,
 * insert or overload these operations. Statuses are 0 for success or for a
 * request with nothing to do, -1 for a null argument or an unsupported
 * operation, or the settings library's own status passed through unchanged.
 * Texts handed out stay owned by the object or by the settings library; never
 * modify or release them. One object must not be used from two threads at once.
 *
 * The host never creates, copies or deletes such an object itself: the objects
 * come from NewCustomization and go back through DeleteCustomization.
 */
class CParamExt {
protected:
    /* Slot 0 of the table; reached only through DeleteCustomization. */
    virtual ~CParamExt() {}

public:
    /* The parameter's id from its descriptor. */
    virtual int32_t GetParamId() = 0;
    /* Reserved: holds its slot so that the later operations keep their places; -1. */
    virtual int Reserved1(uint32_t, uint32_t) = 0;
    /*
     * Sets one attribute. A key that is "value" or a leading part of it, in any
     * letter case, replaces the value buffer with at most valueLen bytes of
     * newValue (the buffer takes valueLen + 1 bytes, whatever newValue's
     * length). "CurrentValue", "Prompt", "IsServer" and "IsEncrypt" also
     * update the object's own copy, first, so it changes even when the
     * section then refuses; those and "OriginalValue", "Direction", "JXType",
     * "DefaultValue", "Description" and "ComponentRuntimeValue" are written to
     * the section and return its status. Other keys: 0, no effect.
     */
    virtual int SetAttrib(const char *key, const char *newValue, int32_t valueLen) = 0;
    /* Reserved, like Reserved1; -1. */
    virtual int Reserved2(uint32_t) = 0;
    /*
     * Reads one attribute, or null. For "value" the value buffer is returned
     * (loaded first when empty) and its length stored through outLen when that
     * is not null; for every other key outLen is left alone. "IsServer" and
     * "IsEncrypt" read "YES" when the text stored began with 1, Y or y, else
     * "NO".
     */
    virtual char *GetAttrib(const char *key, int32_t *outLen) = 0;
    /* The value buffer and its length, loaded first when empty; always 0. */
    virtual int GetValue(char **outText, int32_t *outLen) = 0;
    /* The value buffer and its length as they are, never loading; always 0. */
    virtual int PeekValue(char **outText, int32_t *outLen) = 0;
    /* Reserved3 to Reserved6: reserved, like Reserved1; -1. */
    virtual int Reserved3(uint32_t, uint32_t) = 0;
    virtual int Reserved4(uint32_t, uint32_t, uint32_t) = 0;
    virtual int Reserved5(uint32_t) = 0;
    virtual int Reserved6() = 0;
    /* Loads the value when empty, or always when bit 0 of flags is set; always 0. */
    virtual int RefreshValue(uint32_t flags) = 0;
};

#endif
