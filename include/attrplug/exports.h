/* attrplug/exports.h - the five functions a host binds by name. */
#ifndef ATTRPLUG_EXPORTS_H
#define ATTRPLUG_EXPORTS_H

#include "attrplug/api.h"
#include "attrplug/records.h"

#ifdef __cplusplus
/* A customization object; its operations are in attrplug/customization.h. */
class CParamExt;

extern "C" {
#else
/*
 * In C the object is opaque: a C host passes it back to DeleteCustomization
 * and calls its operations by slot of its virtual table, whose layout
 * differs between the MSVC ABI and the Itanium ABI (docs/abi.md, "The object
 * interface").
 */
typedef struct CParamExt CParamExt;
#endif

/* Starts the host's use of the plug-in. Has no effect; always 0. */
ATTRPLUG_API int ATTRPLUG_CALL CustomizationPPInit(void);

/* Ends the host's use of the plug-in. Has no effect; live objects stay valid. */
ATTRPLUG_API void ATTRPLUG_CALL CustomizationPPTerminate(void);

/*
 * Creates the customization object of one parameter, or returns null when no
 * memory could be had or when the descriptor, its type record or the type
 * name is missing. The descriptor is read and remembered, the type name copied.
 * The host owns the object until it hands it to DeleteCustomization.
 */
ATTRPLUG_API CParamExt *ATTRPLUG_CALL NewCustomization(ParamDescriptor *pDescriptor,
                                                       const char *pszType);

/* Destroys an object from NewCustomization and returns its memory; null does nothing. */
ATTRPLUG_API void ATTRPLUG_CALL DeleteCustomization(CParamExt *pCustomization);

/*
 * The advertised attribute keys, comma-separated:
 * "value,ParamName,Type,OriginalValue,CurrentValue,Prompt,IsServer".
 * The same constant text on every call; never modify or release it.
 */
ATTRPLUG_API const char *ATTRPLUG_CALL GetCustomizationAttribKeyList(void);

#ifdef __cplusplus
}
#endif

#endif
