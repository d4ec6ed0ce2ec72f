/* plugin/exports.cpp - the functions the host binds by name. */
#include "attrplug/exports.h"

#include "customization/param_cust.h"

/* The one copy of the advertised keys; every call hands out this text. */
static const char kAttribKeyList[] =
    "value,ParamName,Type,OriginalValue,CurrentValue,Prompt,IsServer";

extern "C" {

ATTRPLUG_API int ATTRPLUG_CALL CustomizationPPInit(void) {
    return 0;
}

ATTRPLUG_API void ATTRPLUG_CALL CustomizationPPTerminate(void) {}

ATTRPLUG_API CParamExt *ATTRPLUG_CALL NewCustomization(ParamDescriptor *pDescriptor,
                                                       const char *pszType) {
    /* The object reads all three; without them nothing is built. */
    if (pDescriptor == nullptr || pDescriptor->pTypeInfo == nullptr || pszType == nullptr)
        return nullptr;
    CParamCust *pCustomization = new CParamCust(pDescriptor, pszType);
    if (pCustomization == nullptr)
        return nullptr;
    if (pDescriptor->pTypeInfo->nMode == PARAM_MODE_LOAD_AT_CREATE)
        pCustomization->PrepareValue();
    return pCustomization;
}

ATTRPLUG_API void ATTRPLUG_CALL DeleteCustomization(CParamExt *pCustomization) {
    delete pCustomization;
}

ATTRPLUG_API const char *ATTRPLUG_CALL GetCustomizationAttribKeyList(void) {
    return kAttribKeyList;
}
}
