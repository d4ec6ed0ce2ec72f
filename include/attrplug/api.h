/* attrplug/api.h - linkage and calling convention of everything the plug-in exports. */
#ifndef ATTRPLUG_API_H
#define ATTRPLUG_API_H

/*
 * ATTRPLUG_CALL is the calling convention of the exported functions: the host
 * is built with Microsoft's compiler and calls them as __cdecl.
 * ATTRPLUG_API marks what the library exports; the build of the library
 * itself defines ATTRPLUG_BUILDING.
 */
#if defined(_WIN32)
#define ATTRPLUG_CALL __cdecl
#if defined(ATTRPLUG_BUILDING)
#define ATTRPLUG_API __declspec(dllexport)
#else
#define ATTRPLUG_API __declspec(dllimport)
#endif
#else
#define ATTRPLUG_CALL
#define ATTRPLUG_API __attribute__((visibility("default")))
#endif

#endif
