// attrhost/plugin_without_objects.cpp - a plug-in with every export whose NewCustomization
// makes no object, as the real one answers when the host has no memory to give it.
#include "attrplug/attrplug.h"

extern "C" {

ATTRPLUG_API int ATTRPLUG_CALL CustomizationPPInit(void) {
    return 0;
}

ATTRPLUG_API void ATTRPLUG_CALL CustomizationPPTerminate(void) {}

ATTRPLUG_API CParamExt *ATTRPLUG_CALL NewCustomization(ParamDescriptor *, const char *) {
    return nullptr;
}

ATTRPLUG_API void ATTRPLUG_CALL DeleteCustomization(CParamExt *) {}

ATTRPLUG_API const char *ATTRPLUG_CALL GetCustomizationAttribKeyList(void) {
    return "CurrentValue,Prompt";
}
}
