/* attrplug/records.h - the host's parameter records, as the plug-in reads them. */
#ifndef ATTRPLUG_RECORDS_H
#define ATTRPLUG_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* nMode value that asks for the parameter's value to be loaded at creation. */
#define PARAM_MODE_LOAD_AT_CREATE 2

/* The parameter's type record. The host owns it; the plug-in reads nMode only. */
typedef struct ParamTypeInfo {
    uint32_t dwReserved0;
    uint32_t dwReserved1;
    uint32_t dwReserved2;
    int32_t nMode; /* PARAM_MODE_LOAD_AT_CREATE, or any other value */
} ParamTypeInfo;

/*
 * The host's record for one parameter. The plug-in only reads it, and only
 * nId, hSection and pTypeInfo. In a 32-bit process every field is one 32-bit
 * word; in a 64-bit one the pointer follows the seven words at offset 32.
 */
typedef struct ParamDescriptor {
    int32_t nId;
    uint32_t dwReserved1;
    uint32_t hSection; /* settings section of the parameter; 0 means none */
    uint32_t dwReserved3;
    uint32_t dwReserved4;
    uint32_t dwReserved5;
    uint32_t dwReserved6;
    ParamTypeInfo *pTypeInfo;
} ParamDescriptor;

#ifdef __cplusplus
}

static_assert(sizeof(ParamTypeInfo) == 16, "ParamTypeInfo is four 32-bit words");
static_assert(offsetof(ParamTypeInfo, nMode) == 12, "nMode is word 3");
static_assert(offsetof(ParamDescriptor, hSection) == 8, "hSection is word 2");
static_assert(offsetof(ParamDescriptor, pTypeInfo) == (sizeof(void *) == 4 ? 28 : 32),
              "pTypeInfo is word 7 (after the seven words on 64-bit)");
#endif

#endif
