// attrhost/console_win32.cpp - UTF-8 text shown on a console as UTF-16.
#include "console.h"

#include <algorithm>
#include <iostream>
#include <streambuf>
#include <string>

#include <windows.h>

namespace attrhost {

namespace {

// The length of the UTF-8 text's leading part that ends on a whole character, so that a
// character split between two writes is converted once, whole.
size_t WholeCharacters(const std::string &text) {
    size_t end = text.size();
    for (size_t back = 1; back <= 3 && back <= end; ++back) {
        unsigned char byte = static_cast<unsigned char>(text[end - back]);
        if ((byte & 0xC0) != 0x80) { // a lead byte or ASCII: does its character fit?
            size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? end - back : end;
        }
    }
    return end;
}

// A stream buffer that writes to a console handle in UTF-16. Bytes that are not UTF-8 (a
// settings file may hold any) are shown as U+FFFD, as the conversion does.
class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE hConsole) : m_hConsole(hConsole) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        m_pending.push_back(traits_type::to_char_type(c));
        return m_pending.size() < kFlushAt || sync() == 0 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char *p, std::streamsize n) override {
        m_pending.append(p, static_cast<size_t>(n));
        return m_pending.size() < kFlushAt || sync() == 0 ? n : 0;
    }
    int sync() override {
        size_t whole = WholeCharacters(m_pending);
        if (whole == 0)
            return 0;
        int nWide =
            MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), static_cast<int>(whole), nullptr, 0);
        std::wstring wide(static_cast<size_t>(nWide), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, m_pending.data(), static_cast<int>(whole), &wide[0], nWide);
        m_pending.erase(0, whole);
        for (size_t at = 0; at < wide.size();) {
            DWORD nWritten = 0;
            DWORD nChunk = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 16384));
            if (!WriteConsoleW(m_hConsole, wide.data() + at, nChunk, &nWritten, nullptr) ||
                nWritten == 0)
                return -1;
            at += nWritten;
        }
        return 0;
    }

private:
    static constexpr size_t kFlushAt = 64 * 1024;
    HANDLE m_hConsole;
    std::string m_pending;
};

void UseConsole(DWORD nStdHandle, std::ostream &stream) {
    HANDLE hConsole = GetStdHandle(nStdHandle);
    DWORD mode;
    if (hConsole == INVALID_HANDLE_VALUE || hConsole == nullptr || !GetConsoleMode(hConsole, &mode))
        return; // a file, a pipe, or none: the bytes as they are
    // Never deleted: the stream flushes into it until the program ends.
    stream.rdbuf(new ConsoleBuffer(hConsole));
}

} // namespace

void WriteConsolesAsUtf16() {
    UseConsole(STD_OUTPUT_HANDLE, std::cout);
    UseConsole(STD_ERROR_HANDLE, std::cerr);
}

} // namespace attrhost
