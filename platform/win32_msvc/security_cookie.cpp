/* platform/win32_msvc/security_cookie.cpp - the stack cookie that /GS code checks. */
#include <stddef.h>
#include <stdint.h>

/*
 * A function with a local array stores this value, mixed with its frame
 * pointer, below its return address on entry, and on return hands what it
 * finds there to __security_check_cookie. The image holds the well-known
 * default value; the load configuration (load_config.cpp) names this word,
 * so the loader replaces it with a value of its own before any code of the
 * DLL runs. Nothing here seeds it: a cookie chosen by the DLL itself would
 * be no harder to guess than the default.
 */
extern "C" {

uintptr_t __security_cookie = 0xBB40E64Eu;

namespace {
const unsigned kFastFailStackCookieCheckFailure = 2; /* FAST_FAIL_STACK_COOKIE_CHECK_FAILURE */
} // namespace

/*
 * A cookie that does not match means the frame's return address may have
 * been overwritten. Nothing of the process can be trusted to run any more,
 * not even an exception handler: the fast fail ends it at once with
 * STATUS_STACK_BUFFER_OVERRUN, which the system's error reporting records.
 */
[[noreturn]] void __cdecl __report_gsfailure(uintptr_t) {
    __fastfail(kFastFailStackCookieCheckFailure);
}

/* The compiler passes the cookie in ECX. */
void __fastcall __security_check_cookie(uintptr_t nCookie) {
    if (nCookie != __security_cookie)
        __report_gsfailure(nCookie);
}
}
