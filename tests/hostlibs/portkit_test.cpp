// hostlibs/portkit_test.cpp - our string routines and what their flags mean.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "portkit/portkit_control.h"

namespace {

int Sign(int32_t n) {
    return (n > 0) - (n < 0);
}

TEST(PortkitTest, Comparisons) {
    struct Case {
        const char *a;
        const char *b;
        uint32_t n; // UINT32_MAX: portkit_stricmp
        int32_t flags;
        int sign;
    } cases[] = {
        {"Prompt", "prompt", UINT32_MAX, 0, 0},
        {"Prompt", "Prompts", UINT32_MAX, 0, -1},
        {"b", "A", UINT32_MAX, 0, 1},
        {"", "", UINT32_MAX, 0, 0},
        {"[", "a", UINT32_MAX, 0, -1}, // '[' lies between 'Z' and 'a': folding is to lower case
        {"\xE9", "\xC9", UINT32_MAX, 0, 1}, // only ASCII letters fold
        {"Val", "value", 3, PORTKIT_FOLD_CASE, 0},
        {"", "value", 0, PORTKIT_FOLD_CASE, 0},
        {"values", "value", 6, PORTKIT_FOLD_CASE, 1},
        {"VAL", "value", 3, 0, -1}, // without the flag the comparison is exact
        {"val", "value", 3, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t result = c.n == UINT32_MAX ? portkit_stricmp(c.a, c.b)
                                           : portkit_strnicmp(c.a, c.b, c.n, c.flags);
        EXPECT_EQ(Sign(result), c.sign) << c.a << " / " << c.b << " n=" << c.n;
    }
}

// Every pair of bytes, as one-byte strings: only 'A'..'Z' fold, to lower case,
// and the order is that of the folded bytes as unsigned values.
TEST(PortkitTest, EveryByteFoldsOnlyIfAnAsciiCapital) {
    auto fold = [](int u) { return (u >= 'A' && u <= 'Z') ? u - 'A' + 'a' : u; };
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b) {
            const char sa[] = {static_cast<char>(a), '\0'};
            const char sb[] = {static_cast<char>(b), '\0'};
            int sign = Sign(fold(a) - fold(b));
            ASSERT_EQ(Sign(portkit_stricmp(sa, sb)), sign) << a << " / " << b;
            ASSERT_EQ(Sign(portkit_strnicmp(sa, sb, 1, PORTKIT_FOLD_CASE)), sign)
                << a << " / " << b;
            ASSERT_EQ(Sign(portkit_strnicmp(sa, sb, 1, 0)), Sign(a - b)) << a << " / " << b;
        }
    }
}

TEST(PortkitTest, BoundedCopyPadsUnlessToldNotTo) {
    char dest[8];
    std::memset(dest, 'x', sizeof dest);
    portkit_strncpy(dest, "ab", 6, 0);
    EXPECT_EQ(std::memcmp(dest, "ab\0\0\0\0xx", 8), 0);
    std::memset(dest, 'x', sizeof dest);
    portkit_strncpy(dest, "ab", 6, PORTKIT_NO_PAD);
    EXPECT_EQ(std::memcmp(dest, "ab\0xxxxx", 8), 0);
    std::memset(dest, 'x', sizeof dest);
    portkit_strncpy(dest, "abcdef", 3, 0);
    EXPECT_EQ(std::memcmp(dest, "abcxxxxx", 8), 0) << "no NUL when the source is as long as n";
}

TEST(PortkitTest, BoundedCopyNeverReadsPastTheSourcesNul) {
    // The source is exactly three bytes long on the heap: a read past its NUL
    // is an out-of-bounds read under the sanitizers and valgrind.
    std::unique_ptr<char[]> source(new char[3]{'a', 'b', '\0'});
    char dest[64];
    portkit_strncpy(dest, source.get(), sizeof dest, 0);
    EXPECT_STREQ(dest, "ab");
}

} // namespace
