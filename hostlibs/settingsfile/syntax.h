/* settingsfile/syntax.h - the characters of a settings file's lines: blanks, and what a
 * name or key is made of. */
#ifndef HOSTLIBS_SETTINGSFILE_SYNTAX_H
#define HOSTLIBS_SETTINGSFILE_SYNTAX_H

#include <string_view>

namespace settingsfile_impl {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

/* What IsKeyChar allows, in the words of the messages that refuse a name or key. */
inline constexpr char kKeyChars[] = "1 or more of A-Z a-z 0-9 _ . -";

/* Which bytes IsKeyChar allows, looked up: every byte of every key read is asked. */
struct KeyCharTable {
    bool bAllowed[256];
    constexpr KeyCharTable() : bAllowed() {
        for (int c = 0; c < 256; ++c)
            bAllowed[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    }
};
inline constexpr KeyCharTable kKeyCharTable;

inline bool IsKeyChar(char c) {
    return kKeyCharTable.bAllowed[static_cast<unsigned char>(c)];
}

inline bool IsKey(std::string_view key) {
    if (key.empty())
        return false;
    for (char c : key) {
        if (!IsKeyChar(c))
            return false;
    }
    return true;
}

} // namespace settingsfile_impl

#endif
