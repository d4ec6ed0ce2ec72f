/* portkit/portkit.cpp - portable string routines with ASCII case folding. */
#include "portkit/portkit_control.h"

#include "common/ascii_case.h"
#include "common/observer_slot.h"

namespace {

/* The routines keep no state: only the observer, which every call reads without a lock. */
hostlib::ObserverSlot<portkit_observer> g_observer;

/* Folded, a byte as an unsigned value, which orders the bytes as the C library does. */
int Fold(char c) {
    return static_cast<int>(hostlib::FoldAsciiByte(static_cast<unsigned char>(c)));
}

/* Like the C library's comparisons: the sign of the first difference, as unsigned bytes. */
int32_t Compare(const char *a, const char *b, uint32_t n, bool bFold) {
    for (uint32_t i = 0; i < n; ++i) {
        int ca = bFold ? Fold(a[i]) : static_cast<unsigned char>(a[i]);
        int cb = bFold ? Fold(b[i]) : static_cast<unsigned char>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

} // namespace

extern "C" {

PORTKIT_API int32_t HOSTLIB_CALL portkit_stricmp(const char *a, const char *b) {
    int32_t result = Compare(a, b, UINT32_MAX, true);
    g_observer.Tell<portkit_event>(PORTKIT_EVENT_STRICMP, a, b, 0u, 0, result);
    return result;
}

PORTKIT_API int32_t HOSTLIB_CALL portkit_strnicmp(const char *a, const char *b, uint32_t n,
                                                  int32_t flags) {
    int32_t result = Compare(a, b, n, (flags & PORTKIT_FOLD_CASE) != 0);
    g_observer.Tell<portkit_event>(PORTKIT_EVENT_STRNICMP, a, b, n, flags, result);
    return result;
}

PORTKIT_API void HOSTLIB_CALL portkit_strncpy(char *destination, const char *source, uint32_t n,
                                              int32_t flags) {
    uint32_t i = 0;
    for (; i < n && source[i] != '\0'; ++i)
        destination[i] = source[i];
    if ((flags & PORTKIT_NO_PAD) != 0) {
        if (i < n)
            destination[i] = '\0';
    } else {
        for (; i < n; ++i)
            destination[i] = '\0';
    }
    g_observer.Tell<portkit_event>(PORTKIT_EVENT_STRNCPY, destination, source, n, flags, 0);
}

PORTKIT_API void HOSTLIB_CALL portkit_set_observer(portkit_observer observe, void *pContext) {
    g_observer.Set(observe, pContext);
}
}
