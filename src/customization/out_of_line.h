/* customization/out_of_line.h - a path's own frame, kept apart from its caller's. */
#ifndef ATTRPLUG_CUSTOMIZATION_OUT_OF_LINE_H
#define ATTRPLUG_CUSTOMIZATION_OUT_OF_LINE_H

/*
 * For a function that only some paths of its caller take and that needs a
 * local whose address goes out (and with it, in the hardened builds, a
 * stack-protector check): kept out of line, the local and its check are in
 * that function's frame alone, and the caller's other paths keep a plain one.
 */
#if defined(__GNUC__) || defined(__clang__)
#define ATTRPLUG_OUT_OF_LINE __attribute__((noinline))
#else
#define ATTRPLUG_OUT_OF_LINE __declspec(noinline)
#endif

#endif
