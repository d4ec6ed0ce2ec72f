// host.cpp - a C++ host: links the plug-in and calls an object through customization.h.
//
// It makes a section of its own, one object for it, reads and writes
// attributes and the value, deletes the object, and checks that memhub
// holds no block afterwards. It prints nothing (it needs no C++ library, so
// the same file builds where there is none): the exit status is 0 when
// every step held, else the number of the first step that did not.
#include <attrplug/attrplug.h>
#include <memhub/memhub_control.h>
#include <settingsbook/settingsbook_control.h>

namespace {

bool SameText(const char *a, const char *b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The steps on one object; 0 when all held, else the first that did not.
int UseObject(CParamExt &object, uint32_t hSection) {
    if (object.GetParamId() != 7)
        return 3;
    if (!SameText(object.GetAttrib("Prompt", nullptr), "Speed"))
        return 4;
    // Written to the object's copy and through to the section.
    if (object.SetAttrib("Prompt", "km/h", 4) != 0 ||
        !SameText(settingsbook_get_attrib(hSection, "Prompt"), "km/h"))
        return 5;
    // The first read loads the value from "CurrentValue".
    char *pszValue = nullptr;
    int32_t nLength = 0;
    if (object.GetValue(&pszValue, &nLength) != 0 || !SameText(pszValue, "42") || nLength != 2)
        return 6;
    // The value is the object's own: setting it leaves the section alone.
    if (object.SetAttrib("value", "43", 2) != 0 ||
        !SameText(object.GetAttrib("value", nullptr), "43") ||
        !SameText(settingsbook_get_attrib(hSection, "CurrentValue"), "42"))
        return 7;
    return 0;
}

} // namespace

int main() {
    // The parameter's section and records, which the host owns.
    uint32_t hSection = settingsbook_create_section();
    settingsbook_set_attrib(hSection, "CurrentValue", "42");
    settingsbook_set_attrib(hSection, "Prompt", "Speed");
    ParamTypeInfo typeInfo = {};
    typeInfo.nMode = 1; // the value is loaded when first read
    ParamDescriptor descriptor = {};
    descriptor.nId = 7;
    descriptor.hSection = hSection;
    descriptor.pTypeInfo = &typeInfo;

    CParamExt *pObject = NewCustomization(&descriptor, "Text");
    if (pObject == nullptr)
        return 2;
    int nFailed = UseObject(*pObject, hSection);
    DeleteCustomization(pObject);
    settingsbook_remove_section(hSection);

    // Every block the object took went back.
    memhub_stats stats;
    memhub_get_stats(&stats);
    if (nFailed == 0 && (stats.nLiveBlocks != 0 || stats.nBadFrees != 0))
        nFailed = 8;
    return nFailed;
}
