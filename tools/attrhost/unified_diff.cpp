// attrhost/unified_diff.cpp - what a change does to a file, as a unified diff.
#include "unified_diff.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace attrhost {

namespace {

// A text is taken apart at its line feeds a block of bytes at a time: sixteen where the
// processor compares as many at once, else eight in one word. FeedsIn gives the feeds of the
// block at pBytes as bits, kBitsPerByte to a byte, the lowest for the first byte.
#if defined(__SSE2__)
constexpr size_t kBlock = 16, kBitsPerByte = 1;

uint64_t FeedsIn(const char *pBytes) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pBytes));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
}

size_t CountOf(uint64_t feeds) {
    return static_cast<size_t>(__builtin_popcountll(feeds));
}
#else
constexpr size_t kBlock = 8, kBitsPerByte = 8;
constexpr uint64_t kEveryByte = 0x0101010101010101u;

// The high bit of each byte that is a feed (exact: no carry runs from one byte into the next).
uint64_t FeedsIn(const char *pBytes) {
    constexpr uint64_t kHigh = kEveryByte << 7;
    uint64_t word;
    std::memcpy(&word, pBytes, 8);
    uint64_t zeroWhereFeed = word ^ (kEveryByte * '\n');
    return ~(((zeroWhereFeed & ~kHigh) + ~kHigh) | zeroWhereFeed) & kHigh;
}

// Each byte's high bit moved to its low one, and the bytes summed in the top one.
size_t CountOf(uint64_t feeds) {
    return static_cast<size_t>(((feeds >> 7) * kEveryByte) >> 56);
}
#endif

// The lines of a text, each with its ending, as views into it: the text is not copied, and a
// line costs the 32 bits of its start (a settings file is far smaller than 4 GiB).
class Lines {
public:
    // The text is read a block at a time, twice: its line feeds counted first, so the starts
    // are written once, not copied as the vector grows, then each line's start taken after
    // its feed.
    explicit Lines(std::string_view text) : m_text(text) {
        const char *pText = text.data();
        const size_t nSize = text.size(), nWords = nSize / kBlock * kBlock;
        size_t nFeeds = static_cast<size_t>(std::count(pText + nWords, pText + nSize, '\n'));
        for (size_t at = 0; at < nWords; at += kBlock)
            nFeeds += CountOf(FeedsIn(pText + at));
        m_starts.reserve(nFeeds + 2);
        if (nSize != 0)
            m_starts.push_back(0);
        auto feedAt = [&](size_t at) {
            if (at + 1 < nSize)
                m_starts.push_back(static_cast<uint32_t>(at + 1));
        };
        for (size_t at = 0; at < nWords; at += kBlock) {
            for (uint64_t feeds = FeedsIn(pText + at); feeds != 0; feeds &= feeds - 1)
                feedAt(at + static_cast<size_t>(__builtin_ctzll(feeds)) / kBitsPerByte);
        }
        for (size_t at = nWords; at < nSize; ++at) {
            if (pText[at] == '\n')
                feedAt(at);
        }
        m_starts.push_back(static_cast<uint32_t>(nSize));
    }

    size_t size() const { return m_starts.size() - 1; }

    std::string_view operator[](size_t i) const {
        return std::string_view(m_text.data() + m_starts[i], m_starts[i + 1] - m_starts[i]);
    }

private:
    std::string_view m_text;
    std::vector<uint32_t> m_starts;
};

// A hash of a line's bytes, eight at a time.
uint64_t HashOf(std::string_view line) {
    uint64_t hash = 0x9e3779b97f4a7c15u ^ line.size();
    size_t at = 0;
    for (; at + 8 <= line.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, line.data() + at, 8);
        hash = (hash ^ word) * 0xff51afd7ed558ccdu;
        hash ^= hash >> 32;
    }
    // What is left after the whole words: in a line of eight bytes or more, the last eight
    // (some of them hashed already), read in one load instead of a copy of a few bytes.
    uint64_t tail = 0;
    if (line.size() >= 8)
        std::memcpy(&tail, line.data() + line.size() - 8, 8);
    else
        std::memcpy(&tail, line.data(), line.size());
    hash = (hash ^ tail) * 0xc4ceb9fe1a85ec53u;
    return hash ^ (hash >> 29);
}

enum class Step : char { kSame, kRemove, kAdd };

// The edit script from a to b, in space linear in the size of the files.
//
// An edit of a settings file changes a few lines here and there in a long text, and leaves
// the rest as it was, in its place. So the two files are walked side by side while their
// lines are the same, and where they part, the nearest place where they go on alike for
// a few lines is sought: only the lines between are compared, and the walk goes on from
// there. A change with no such place near it (a long stretch added or moved) has the rest
// of the files compared whole.
//
// A comparison takes first the lines that occur once in each side and keep their order
// (section headers, most attributes), which splits it into short stretches between them;
// each stretch is then compared by Myers' algorithm in its linear-space form (the middle
// snake, found from both ends, divides the stretch in two until nothing is left to
// compare). Time then grows with the size of the files, not with their size times the
// number of changes, and no trace of the search is kept. The script is always a valid one;
// it is the shortest within each stretch compared.
class EditScript {
public:
    EditScript(const Lines &a, const Lines &b) : m_a(a), m_b(b) {}

    std::vector<Step> Run() {
        const size_t n = m_a.size(), m = m_b.size();
        size_t i = 0, j = 0;
        while (i < n && j < m) {
            if (m_a[i] == m_b[j]) {
                Push(Step::kSame, 1), ++i, ++j;
                continue;
            }
            size_t nA = 0, nB = 0;
            if (!Rejoin(i, j, nA, nB))
                break;
            Anchored(i, i + nA, j, j + nB);
            i += nA, j += nB;
        }
        Anchored(i, n, j, m);
        return std::move(m_steps);
    }

private:
    // How many lines alike end a change: more than two hunks' context, so that lines alike
    // by chance among repeated ones (blank lines, the same type) seldom end it too early.
    static constexpr size_t kRun = 7;
    static constexpr size_t kNear = 16;  // how far the first search looks, line by line
    static constexpr size_t kFar = 4096; // how far the second looks, by the lines' hashes

    // Whether a from i and b from j go on alike for kRun lines, or to both their ends.
    bool AlikeFrom(size_t i, size_t j) const {
        for (size_t t = 0; t < kRun; ++t) {
            if (i + t == m_a.size() || j + t == m_b.size())
                return i + t == m_a.size() && j + t == m_b.size();
            if (m_a[i + t] != m_b[j + t])
                return false;
        }
        return true;
    }

    // The nearest nA + nB (past a[i] and b[j], which differ) from which the files go on
    // alike; false when there is none within kFar lines.
    bool Rejoin(size_t i, size_t j, size_t &nA, size_t &nB) const {
        const size_t n = m_a.size(), m = m_b.size();
        // Most changes replace, add or remove a few lines: tried in order of distance.
        for (size_t d = 1; d <= kNear; ++d) {
            for (size_t x = 0; x <= d; ++x) {
                if (i + x <= n && j + d - x <= m && AlikeFrom(i + x, j + d - x)) {
                    nA = x, nB = d - x;
                    return true;
                }
            }
        }
        // Farther: where each line of b's next kFar is, by its hash; each line of a's next
        // kFar is held against the places of its text there.
        const size_t nBHi = std::min(m, j + kFar), nAHi = std::min(n, i + kFar);
        std::vector<std::pair<uint64_t, uint32_t>> places;
        places.reserve(nBHi - j);
        for (size_t y = j; y < nBHi; ++y)
            places.emplace_back(HashOf(m_b[y]), static_cast<uint32_t>(y));
        std::sort(places.begin(), places.end());
        size_t nBest = SIZE_MAX;
        for (size_t x = i; x < nAHi && x - i < nBest; ++x) {
            uint64_t hash = HashOf(m_a[x]);
            auto at =
                std::lower_bound(places.begin(), places.end(), std::make_pair(hash, uint32_t{0}));
            for (; at != places.end() && at->first == hash; ++at) {
                size_t d = (x - i) + (at->second - j);
                if (d < nBest && AlikeFrom(x, at->second)) {
                    nBest = d, nA = x - i, nB = at->second - j;
                    break; // the places of a text are in order: the first is the nearest
                }
            }
        }
        return nBest != SIZE_MAX;
    }

    void Push(Step step, size_t nTimes) {
        if (nTimes == 1)
            m_steps.push_back(step); // a matched line, most often
        else
            m_steps.insert(m_steps.end(), nTimes, step);
    }

    // Takes the lines a[aLo, aHi) and b[bLo, bHi) begin with alike off both (kept as the same
    // at once), and those they end with alike off their ends: how many, which the caller
    // keeps as the same after what lies between.
    size_t TrimCommon(size_t &aLo, size_t &aHi, size_t &bLo, size_t &bHi) {
        size_t nPrefix = 0;
        while (aLo + nPrefix < aHi && bLo + nPrefix < bHi &&
               m_a[aLo + nPrefix] == m_b[bLo + nPrefix])
            ++nPrefix;
        Push(Step::kSame, nPrefix);
        aLo += nPrefix, bLo += nPrefix;
        size_t nSuffix = 0;
        while (aHi - nSuffix > aLo && bHi - nSuffix > bLo &&
               m_a[aHi - nSuffix - 1] == m_b[bHi - nSuffix - 1])
            ++nSuffix;
        aHi -= nSuffix, bHi -= nSuffix;
        return nSuffix;
    }

    // a[aLo, aHi) against b[bLo, bHi): the lines unique to each side of it, matched in order,
    // compared by Myers between them.
    void Anchored(size_t aLo, size_t aHi, size_t bLo, size_t bHi) {
        size_t nSuffix = TrimCommon(aLo, aHi, bLo, bHi);

        for (const auto &[aAt, bAt] : UniqueMatches(aLo, aHi, bLo, bHi)) {
            // Most matched lines follow the one before on both sides: nothing between.
            if (aLo != aAt || bLo != bAt)
                Compare(aLo, aAt, bLo, bAt);
            Push(Step::kSame, 1);
            aLo = aAt + 1, bLo = bAt + 1;
        }
        Compare(aLo, aHi, bLo, bHi);
        Push(Step::kSame, nSuffix);
    }

    // The lines that occur once in a[aLo, aHi) and once in b[bLo, bHi), as pairs of places:
    // the longest run of them that is in order on both sides (patience sorting).
    std::vector<std::pair<uint32_t, uint32_t>> UniqueMatches(size_t aLo, size_t aHi, size_t bLo,
                                                             size_t bHi) const {
        // Every line of a large file goes through this table, so it is one array probed in
        // place: a node per line, as a map of its own would make, costs more than the diff.
        // A line's place fits 32 bits, since a file read holds fewer lines than that. A slot
        // is eight bytes, as few as may be since every line of a has one: where b has a line
        // a holds once is kept beside that line of a instead.
        struct Seen {
            // The hash's high half but for its four low bits, so most probes compare no text;
            // those count the line in a (bits 0-1) and in b (bits 2-3), up to 2: only "once"
            // matters.
            uint32_t checkAndCounts = 0;
            uint32_t aAt = 0; // the last line of a with this text
            uint32_t InA() const { return checkAndCounts & 3; }
            uint32_t InB() const { return checkAndCounts >> 2 & 3; }
        };
        constexpr uint32_t kCounts = 0xf;
        size_t nSlots = 16;
        while (nSlots / 4 * 3 < aHi - aLo)
            nSlots *= 2;
        std::vector<Seen> seen(nSlots);
        // The slot of a line of a or b with its hash, or nSlots when b's line is not in a.
        auto find = [&](std::string_view line, uint64_t hash, bool bInsert) {
            uint32_t check = static_cast<uint32_t>(hash >> 32) & ~kCounts;
            for (size_t slot = static_cast<size_t>(hash) & (nSlots - 1);;
                 slot = (slot + 1) & (nSlots - 1)) {
                Seen &each = seen[slot];
                if (each.InA() == 0) {
                    if (!bInsert)
                        return nSlots;
                    each.checkAndCounts = check;
                    return slot;
                }
                if ((each.checkAndCounts & ~kCounts) == check && m_a[each.aAt] == line)
                    return slot;
            }
        };
        // Each line of lines[lo, hi) with its hash, in order. Nearly every probe misses the
        // cache, so the slot of the line kAhead on is fetched while this one is entered.
        auto inOrder = [&](const Lines &lines, size_t lo, size_t hi, auto &&enter) {
            constexpr size_t kAhead = 16;
            uint64_t ahead[kAhead];
            for (size_t i = lo; i < hi + kAhead; ++i) {
                if (i >= lo + kAhead)
                    enter(i - kAhead, ahead[(i - kAhead) % kAhead]);
                if (i < hi) {
                    uint64_t hash = HashOf(lines[i]);
                    __builtin_prefetch(&seen[static_cast<size_t>(hash) & (nSlots - 1)]);
                    ahead[i % kAhead] = hash;
                }
            }
        };
        std::vector<uint32_t> slotOfA(aHi - aLo), bAtOfA(aHi - aLo);
        inOrder(m_a, aLo, aHi, [&](size_t i, uint64_t hash) {
            size_t slot = find(m_a[i], hash, true);
            Seen &each = seen[slot];
            if (each.InA() < 2)
                ++each.checkAndCounts;
            each.aAt = static_cast<uint32_t>(i);
            slotOfA[i - aLo] = static_cast<uint32_t>(slot);
        });
        // b is most often a with a few lines changed: each of its lines is first held against
        // the line of a after the last one it matched, and only a line that is not that one is
        // looked up. Either way it counts in the slot of its text, so the counts are the same.
        size_t nNextA = aLo;
        for (size_t j = bLo; j < bHi; ++j) {
            std::string_view line = m_b[j];
            size_t slot;
            if (nNextA < aHi && m_a[nNextA] == line) {
                slot = slotOfA[nNextA++ - aLo];
            } else {
                slot = find(line, HashOf(line), false);
                // A line a holds once tells where b goes on in a; another, most often, took
                // the place of a's line.
                nNextA = slot != nSlots && seen[slot].InA() == 1 ? seen[slot].aAt + 1 : nNextA + 1;
            }
            if (slot != nSlots) {
                Seen &each = seen[slot];
                if (each.InB() < 2)
                    each.checkAndCounts += 4;
                bAtOfA[each.aAt - aLo] = static_cast<uint32_t>(j); // read only if a has it once
            }
        }
        // In a's order: where in b each unique line is. Counted first, so the pairs are
        // written once.
        auto once = [&](size_t i) {
            const Seen &each = seen[slotOfA[i - aLo]];
            return each.InA() == 1 && each.InB() == 1;
        };
        size_t nPairs = 0;
        for (size_t i = aLo; i < aHi; ++i)
            nPairs += once(i);
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        pairs.reserve(nPairs);
        for (size_t i = aLo; i < aHi; ++i) {
            if (once(i))
                pairs.emplace_back(static_cast<uint32_t>(i), bAtOfA[i - aLo]);
        }
        seen = {}, slotOfA = {}, bAtOfA = {};
        // tops[n]: the pair that ends the best run of n + 1 found so far (the smallest b);
        // before[p]: the pair before pair p in its run.
        std::vector<uint32_t> tops, before(pairs.size());
        for (size_t p = 0; p < pairs.size(); ++p) {
            // Most pairs come in order and end the longest run: no search for those.
            auto at =
                !tops.empty() && pairs[tops.back()].second < pairs[p].second
                    ? tops.end()
                    : std::lower_bound(tops.begin(), tops.end(), pairs[p].second,
                                       [&](size_t q, size_t bAt) { return pairs[q].second < bAt; });
            before[p] = at == tops.begin() ? UINT32_MAX : *(at - 1);
            if (at == tops.end())
                tops.push_back(static_cast<uint32_t>(p));
            else
                *at = static_cast<uint32_t>(p);
        }
        std::vector<std::pair<uint32_t, uint32_t>> run;
        run.reserve(tops.size());
        for (uint32_t p = tops.empty() ? UINT32_MAX : tops.back(); p != UINT32_MAX; p = before[p])
            run.push_back(pairs[p]);
        std::reverse(run.begin(), run.end());
        return run;
    }

    // Myers' shortest edit script from a[aLo, aHi) to b[bLo, bHi).
    void Compare(size_t aLo, size_t aHi, size_t bLo, size_t bHi) {
        size_t nSuffix = TrimCommon(aLo, aHi, bLo, bHi);
        if (aLo == aHi || bLo == bHi) {
            Push(Step::kRemove, aHi - aLo);
            Push(Step::kAdd, bHi - bLo);
        } else {
            size_t aMid = 0, bMid = 0;
            if (MiddleSnake(aLo, aHi, bLo, bHi, aMid, bMid) && (aMid - aLo) + (bMid - bLo) != 0 &&
                (aHi - aMid) + (bHi - bMid) != 0) {
                Compare(aLo, aMid, bLo, bMid);
                Compare(aMid, aHi, bMid, bHi);
            } else {
                // Nothing in common: every line of a goes, every line of b comes.
                Push(Step::kRemove, aHi - aLo);
                Push(Step::kAdd, bHi - bLo);
            }
        }
        Push(Step::kSame, nSuffix);
    }

    // Searches from the start and from the end at once until the two paths meet, and gives
    // the place in a and b where the forward path reaches the middle; false when they never
    // meet, which leaves nothing in common.
    bool MiddleSnake(size_t aLo, size_t aHi, size_t bLo, size_t bHi, size_t &aMid,
                     size_t &bMid) const {
        const long n = static_cast<long>(aHi - aLo), m = static_cast<long>(bHi - bLo);
        const long nMaxD = (n + m + 1) / 2;
        const long offset = nMaxD;
        const long nLength = 2 * nMaxD + 2;
        // forward[offset + k]: the furthest x on diagonal k (x - y) from the start;
        // backward[offset + k]: the same from the end, on the files read backwards.
        std::vector<long> forward(static_cast<size_t>(nLength), -1);
        std::vector<long> backward(static_cast<size_t>(nLength), -1);
        forward[static_cast<size_t>(offset + 1)] = 0;
        backward[static_cast<size_t>(offset + 1)] = 0;
        const long delta = n - m;
        const bool bFrontMeets = delta % 2 != 0;
        auto a = [&](long x) { return m_a[aLo + static_cast<size_t>(x)]; };
        auto b = [&](long y) { return m_b[bLo + static_cast<size_t>(y)]; };
        auto at = [](std::vector<long> &v, long i) -> long & { return v[static_cast<size_t>(i)]; };
        long k1Start = 0, k1End = 0, k2Start = 0, k2End = 0;
        for (long d = 0; d < nMaxD; ++d) {
            for (long k1 = -d + k1Start; k1 <= d - k1End; k1 += 2) {
                long k1At = offset + k1;
                long x1 = (k1 == -d || (k1 != d && at(forward, k1At - 1) < at(forward, k1At + 1)))
                              ? at(forward, k1At + 1)
                              : at(forward, k1At - 1) + 1;
                long y1 = x1 - k1;
                while (x1 < n && y1 < m && a(x1) == b(y1))
                    ++x1, ++y1;
                at(forward, k1At) = x1;
                if (x1 > n) {
                    k1End += 2; // off the right edge
                } else if (y1 > m) {
                    k1Start += 2; // off the bottom edge
                } else if (bFrontMeets) {
                    long k2At = offset + delta - k1;
                    if (k2At >= 0 && k2At < nLength && at(backward, k2At) != -1 &&
                        x1 >= n - at(backward, k2At)) {
                        aMid = aLo + static_cast<size_t>(x1), bMid = bLo + static_cast<size_t>(y1);
                        return true;
                    }
                }
            }
            for (long k2 = -d + k2Start; k2 <= d - k2End; k2 += 2) {
                long k2At = offset + k2;
                long x2 = (k2 == -d || (k2 != d && at(backward, k2At - 1) < at(backward, k2At + 1)))
                              ? at(backward, k2At + 1)
                              : at(backward, k2At - 1) + 1;
                long y2 = x2 - k2;
                while (x2 < n && y2 < m && a(n - x2 - 1) == b(m - y2 - 1))
                    ++x2, ++y2;
                at(backward, k2At) = x2;
                if (x2 > n) {
                    k2End += 2;
                } else if (y2 > m) {
                    k2Start += 2;
                } else if (!bFrontMeets) {
                    long k1At = offset + delta - k2;
                    if (k1At >= 0 && k1At < nLength && at(forward, k1At) != -1) {
                        long x1 = at(forward, k1At);
                        long y1 = offset + x1 - k1At;
                        if (x1 >= n - x2) {
                            aMid = aLo + static_cast<size_t>(x1),
                            bMid = bLo + static_cast<size_t>(y1);
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    const Lines &m_a;
    const Lines &m_b;
    std::vector<Step> m_steps;
};

std::string Range(size_t nStart, size_t nCount) {
    // An empty range names the line before it, as diff does.
    std::string start = std::to_string(nCount == 0 ? nStart : nStart + 1);
    return nCount == 1 ? start : start + "," + std::to_string(nCount);
}

void AddLine(std::string &out, char mark, std::string_view line) {
    out += mark;
    out += line;
    if (line.empty() || line.back() != '\n')
        out += "\n\\ No newline at end of file\n";
}

} // namespace

std::string UnifiedDiff(const std::string &name, std::string_view before, std::string_view after) {
    if (before == after)
        return "";
    const Lines a(before), b(after);
    const std::vector<Step> steps = EditScript(a, b).Run();
    const size_t kContext = 3;
    std::string out = "--- " + name + "\n+++ " + name + "\n";
    // The step at i, and where it stands in a and in b.
    size_t i = 0, aAt = 0, bAt = 0;
    while (i < steps.size()) {
        if (steps[i] == Step::kSame) {
            ++i, ++aAt, ++bAt;
            continue;
        }
        // A hunk: from kContext steps before this change to kContext after the last change
        // that lies within 2 * kContext unchanged lines of the one before it. The steps
        // before it are unchanged lines, so it starts as far back in a and b as in steps.
        size_t nBack = std::min(i, kContext);
        size_t first = i - nBack;
        size_t last = i;
        for (size_t s = i; s < steps.size(); ++s) {
            if (steps[s] != Step::kSame) {
                last = s;
                continue;
            }
            if (s - last > 2 * kContext)
                break;
        }
        size_t end = std::min(steps.size(), last + 1 + kContext);
        size_t aFirst = aAt - nBack, bFirst = bAt - nBack;
        size_t aEnd = aFirst, bEnd = bFirst;
        for (size_t s = first; s < end; ++s) {
            aEnd += steps[s] != Step::kAdd;
            bEnd += steps[s] != Step::kRemove;
        }
        out +=
            "@@ -" + Range(aFirst, aEnd - aFirst) + " +" + Range(bFirst, bEnd - bFirst) + " @@\n";
        for (size_t s = first; s < end; ++s) {
            if (steps[s] == Step::kSame)
                AddLine(out, ' ', a[aFirst++]), ++bFirst;
            else if (steps[s] == Step::kRemove)
                AddLine(out, '-', a[aFirst++]);
            else
                AddLine(out, '+', b[bFirst++]);
        }
        i = end, aAt = aFirst, bAt = bFirst;
    }
    return out;
}

} // namespace attrhost
