// consumer/main.cpp - creates one object through the installed package and reads it back.
#include <attrplug/attrplug.h>
#include <memhub/memhub_control.h>
#include <settingsbook/settingsbook_control.h>

#include <cstdio>
#include <cstring>

// The exit status carries the verdict: 0 needs both the text "42" read back and a memhub count of
// zero live blocks.
int main() {
    uint32_t hSection = settingsbook_create_section();
    settingsbook_set_attrib(hSection, "CurrentValue", "42");
    ParamTypeInfo typeInfo = {};
    ParamDescriptor descriptor = {};
    descriptor.hSection = hSection;
    descriptor.pTypeInfo = &typeInfo;
    CParamExt *pObject = NewCustomization(&descriptor, "Text");
    // The zeroed type record gives mode 0, so no value is loaded at creation and this read fills
    // the buffer from CurrentValue.
    char *pszValue = pObject->GetAttrib("value", nullptr);
    bool bOk = pszValue != nullptr && std::strcmp(pszValue, "42") == 0;
    // The text belongs to the object, so it is compared before this call and the blocks are
    // counted after it.
    DeleteCustomization(pObject);
    memhub_stats stats;
    memhub_get_stats(&stats);
    bOk = bOk && stats.nLiveBlocks == 0;
    std::printf("%s\n", bOk ? "consumer: ok" : "consumer: FAILED");
    return bOk ? 0 : 1;
}
