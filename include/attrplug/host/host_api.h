/* attrplug/host/host_api.h - linkage of the host library operations the plug-in calls. */
#ifndef ATTRPLUG_HOST_HOST_API_H
#define ATTRPLUG_HOST_HOST_API_H

/*
 * The host libraries export plain C functions under undecorated names, called
 * as __cdecl on Windows. HOSTLIB_EXPORT is what a host library puts on its
 * definitions; the plug-in binds them by name when it is loaded.
 */
#if defined(_WIN32)
#define HOSTLIB_CALL __cdecl
#define HOSTLIB_EXPORT __declspec(dllexport)
#else
#define HOSTLIB_CALL
#define HOSTLIB_EXPORT __attribute__((visibility("default")))
#endif

#endif
