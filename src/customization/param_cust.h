/* customization/param_cust.h - the customization object the plug-in hands out. */
#ifndef ATTRPLUG_CUSTOMIZATION_PARAM_CUST_H
#define ATTRPLUG_CUSTOMIZATION_PARAM_CUST_H

#include <stdint.h>

#include "customization/param_ext.h"

/*
 * Binds the object to the parameter's settings section, keeps its own copies
 * of "CurrentValue", "Prompt", "IsServer" and "IsEncrypt" (read once, at
 * construction), passes the other keys through to the section, and serves
 * the value from the value buffer: a copy of the cached current value, made
 * when the value is first needed or on a forced refresh, or the bytes the
 * host set directly.
 */
class CParamCust : public CParamExt {
public:
    /* The descriptor and its type record must be present. */
    CParamCust(ParamDescriptor *pDescriptor, const char *pszType);
    ~CParamCust() override;

    int Reserved1(uint32_t, uint32_t) override;
    int SetAttrib(const char *key, const char *newValue, int32_t valueLen) override;
    int Reserved2(uint32_t) override;
    char *GetAttrib(const char *key, int32_t *outLen) override;
    int GetValue(char **outText, int32_t *outLen) override;
    int RefreshValue(uint32_t flags) override;

    /* Replaces the value buffer with a copy of the cached current value, or empties it. */
    int LoadValue();
    /* Fills the value buffer when empty, through the virtual RefreshValue. */
    int PrepareValue();

private:
    int StoreValue(const char *newValue, int32_t valueLen);
    int StoreCopy(char **ppszCache, const char *key, const char *newValue);

    /* After the base's fields, in the order hosts rely on, as there. */
    int32_t m_bLoadAtCreate; /* the type record asked for the value at creation; never read back */
    uint32_t m_hSection;     /* passed to every settings call, 0 included */
    char *m_pszCurrentValue; /* owned copy of "CurrentValue"; null when absent */
    char *m_pszPrompt;       /* owned copy of "Prompt"; null when absent */
    int32_t m_bIsServer;     /* "IsServer" read as a flag */
    int32_t m_bIsEncrypt;    /* "IsEncrypt" read as a flag */
};

#endif
