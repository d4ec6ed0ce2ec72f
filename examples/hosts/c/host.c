/*
 * host.c - a C host: loads the plug-in at run time and calls an object through its table.
 *
 * It makes a section of its own, one object for it, reads and writes
 * attributes and the value, deletes the object, and checks that memhub
 * holds no block afterwards. It prints nothing (it needs no C library, so
 * the same file builds where there is none): the exit status is 0 when
 * every step held, else the number of the first step that did not.
 */
#include <stdint.h>

#include <attrplug/exports.h>
#include <attrplug/records.h>
#include <memhub/memhub_control.h>
#include <settingsbook/settingsbook_control.h>

/* Any function, as a table entry or an export is first taken. */
typedef void (*AnyFunction)(void);

#if defined(_MSC_VER)
/*
 * The MSVC-ABI DLL: operation N of docs/abi.md in slot N, each __thiscall
 * (the object in ECX, the rest on the stack, popped by the callee), which C
 * cannot spell. __fastcall with an unused second argument (EDX) calls the
 * same way.
 */
#define TABLE_SHIFT 0
#define OPERATION __fastcall
#define SELF void *self, void *unused
#define THIS(object) (object), 0
/* kernel32, declared here so that the example needs no Windows SDK; a host includes <windows.h>. */
__declspec(dllimport) void *__stdcall LoadLibraryA(const char *pszName);
__declspec(dllimport) AnyFunction __stdcall GetProcAddress(void *hModule, const char *pszName);
static const char kPlugin[] = "attrplug.dll";
#elif defined(__linux__)
/*
 * libattrplug.so, in the Itanium layout: two destructors first, so
 * operation N sits at entry N + 1; the object is the first argument.
 */
#include <dlfcn.h>
#define TABLE_SHIFT 1
#define OPERATION
#define SELF void *self
#define THIS(object) (object)
static const char kPlugin[] = "libattrplug.so";
#else
#error "This example knows the MSVC-ABI DLL and libattrplug.so; docs/abi.md has the other tables."
#endif

/* The slots this host calls (docs/abi.md, "The object interface"). */
enum { kGetParamId = 1, kSetAttrib = 3, kGetAttrib = 5, kGetValue = 6 };
typedef int32_t(OPERATION *GetParamIdFn)(SELF);
typedef int(OPERATION *SetAttribFn)(SELF, const char *key, const char *newValue, int32_t valueLen);
typedef char *(OPERATION *GetAttribFn)(SELF, const char *key, int32_t *outLen);
typedef int(OPERATION *GetValueFn)(SELF, char **outText, int32_t *outLen);

typedef CParamExt *(ATTRPLUG_CALL *NewFn)(ParamDescriptor *pDescriptor, const char *pszType);
typedef void(ATTRPLUG_CALL *DeleteFn)(CParamExt *pCustomization);

/* The function in the given slot of an object's table. */
static AnyFunction Entry(CParamExt *pObject, int nSlot) {
    AnyFunction *pTable = *(AnyFunction **)pObject;
    return pTable[nSlot + TABLE_SHIFT];
}

static AnyFunction Bind(const char *pszName) {
#if defined(_MSC_VER)
    void *hPlugin = LoadLibraryA(kPlugin);
    return hPlugin != 0 ? GetProcAddress(hPlugin, pszName) : 0;
#else
    AnyFunction function = 0;
    void *hPlugin = dlopen(kPlugin, RTLD_NOW);
    if (hPlugin != 0)
        *(void **)&function = dlsym(hPlugin, pszName);
    return function;
#endif
}

static int SameText(const char *a, const char *b) {
    if (a == 0 || b == 0)
        return a == b;
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

int main(void) {
    NewFn pfnNew = (NewFn)Bind("NewCustomization");
    DeleteFn pfnDelete = (DeleteFn)Bind("DeleteCustomization");
    uint32_t hSection;
    ParamTypeInfo typeInfo = {0, 0, 0, 1}; /* nMode 1: the value is loaded when first read */
    ParamDescriptor descriptor = {0};
    CParamExt *pObject;
    char *pszValue = 0;
    int32_t nLength = 0;
    memhub_stats stats;
    int nFailed = 0;
    if (pfnNew == 0 || pfnDelete == 0)
        return 1;

    /* The parameter's section and records, which the host owns. */
    hSection = settingsbook_create_section();
    settingsbook_set_attrib(hSection, "CurrentValue", "42");
    settingsbook_set_attrib(hSection, "Prompt", "Speed");
    descriptor.nId = 7;
    descriptor.hSection = hSection;
    descriptor.pTypeInfo = &typeInfo;
    pObject = pfnNew(&descriptor, "Text");
    if (pObject == 0)
        return 2;

    if (((GetParamIdFn)Entry(pObject, kGetParamId))(THIS(pObject)) != 7)
        nFailed = 3;
    else if (!SameText(((GetAttribFn)Entry(pObject, kGetAttrib))(THIS(pObject), "Prompt", 0),
                       "Speed"))
        nFailed = 4;
    /* Written to the object's copy and through to the section. */
    else if (((SetAttribFn)Entry(pObject, kSetAttrib))(THIS(pObject), "Prompt", "km/h", 4) != 0 ||
             !SameText(settingsbook_get_attrib(hSection, "Prompt"), "km/h"))
        nFailed = 5;
    /* The first read loads the value from "CurrentValue". */
    else if (((GetValueFn)Entry(pObject, kGetValue))(THIS(pObject), &pszValue, &nLength) != 0 ||
             !SameText(pszValue, "42") || nLength != 2)
        nFailed = 6;
    /* The value is the object's own: setting it leaves the section alone. */
    else if (((SetAttribFn)Entry(pObject, kSetAttrib))(THIS(pObject), "value", "43", 2) != 0 ||
             !SameText(((GetAttribFn)Entry(pObject, kGetAttrib))(THIS(pObject), "value", 0),
                       "43") ||
             !SameText(settingsbook_get_attrib(hSection, "CurrentValue"), "42"))
        nFailed = 7;

    pfnDelete(pObject);
    settingsbook_remove_section(hSection);
    /* Every block the object took went back. */
    memhub_get_stats(&stats);
    if (nFailed == 0 && (stats.nLiveBlocks != 0 || stats.nBadFrees != 0))
        nFailed = 8;
    return nFailed;
}
