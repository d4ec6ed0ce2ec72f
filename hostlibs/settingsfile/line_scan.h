/* settingsfile/line_scan.h - where a text's lines end, and what one pass over it tells before
 * it is parsed, sixteen bytes at a time where the processor has SSE2. */
#ifndef HOSTLIBS_SETTINGSFILE_LINE_SCAN_H
#define HOSTLIBS_SETTINGSFILE_LINE_SCAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define SETTINGSFILE_LINE_SCAN_SSE2 1
#endif

namespace settingsfile_impl {

/*
 * What a text holds, for reading it: its lines (one more than its line feeds), the lines that
 * start with '[', which may be section headers, and whether it has no NUL byte and a CR only
 * before a line feed: then its lines need no look for either, as most files have neither.
 */
struct TextShape {
    size_t nLines = 1;
    size_t nHeaders = 0;
    bool bOnlyLineBytes = true;
};

#ifdef SETTINGSFILE_LINE_SCAN_SSE2
inline uint32_t ByteMask(__m128i block, char c) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(c))));
}

inline size_t BitCount(uint32_t nMask) {
    return static_cast<size_t>(__builtin_popcount(nMask));
}
#endif

inline TextShape ShapeOf(const char *pText, size_t nBytes) {
    TextShape shape;
    size_t i = 0;
#ifdef SETTINGSFILE_LINE_SCAN_SSE2
    uint32_t nAfterFeed = 0; /* 1: the byte before the block is a line feed */
    for (; i + 16 <= nBytes; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pText + i));
        uint32_t nFeeds = ByteMask(block, '\n');
        uint32_t nOpens = ByteMask(block, '[');
        shape.nLines += BitCount(nFeeds);
        shape.nHeaders += BitCount(nOpens & ((nFeeds << 1) | nAfterFeed));
        nAfterFeed = nFeeds >> 15;
        uint32_t nOdd = ByteMask(block, '\0') | ByteMask(block, '\r');
        if (nOdd != 0 && shape.bOnlyLineBytes) {
            /* A CR is fine where a line feed follows it, in this block or as the next one's
               first byte. */
            uint32_t nNextFeed = i + 16 < nBytes && pText[i + 16] == '\n' ? 1 : 0;
            uint32_t nFeedAfter = (nFeeds >> 1) | (nNextFeed << 15);
            shape.bOnlyLineBytes =
                ByteMask(block, '\0') == 0 && (ByteMask(block, '\r') & ~nFeedAfter) == 0;
        }
    }
#endif
    for (; i < nBytes; ++i) {
        char c = pText[i];
        shape.nLines += c == '\n' ? 1 : 0;
        shape.nHeaders += c == '[' && i > 0 && pText[i - 1] == '\n' ? 1 : 0;
        if (c == '\0' || (c == '\r' && (i + 1 == nBytes || pText[i + 1] != '\n')))
            shape.bOnlyLineBytes = false;
    }
    shape.nHeaders += nBytes > 0 && pText[0] == '[' ? 1 : 0;
    return shape;
}

/* The first line feed in [p, pEnd), or null. Most lines are a few dozen bytes, which a call of
   memchr costs more to set out on than to read. */
inline const char *LineFeed(const char *p, const char *pEnd) {
#ifdef SETTINGSFILE_LINE_SCAN_SSE2
    for (; pEnd - p >= 16; p += 16) {
        uint32_t nFeeds = ByteMask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), '\n');
        if (nFeeds != 0)
            return p + __builtin_ctz(nFeeds);
    }
#endif
    return static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(pEnd - p)));
}

} // namespace settingsfile_impl

#endif
