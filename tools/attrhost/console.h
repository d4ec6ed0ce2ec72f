// attrhost/console.h - text on a Windows console.
#ifndef ATTRHOST_CONSOLE_H
#define ATTRHOST_CONSOLE_H

namespace attrhost {

// attrhost's text is UTF-8. A console shows bytes in its own code page, so where standard
// output or error is a console its stream is written as UTF-16 (WriteConsoleW); redirected
// to a file or a pipe it stays the UTF-8 bytes. Call once, before anything is printed.
void WriteConsolesAsUtf16();

} // namespace attrhost

#endif
