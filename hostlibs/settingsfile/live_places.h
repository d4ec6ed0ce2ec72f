/* settingsfile/live_places.h - which places of a sequence are still there, and what each one's
 * number is among those that are. */
#ifndef HOSTLIBS_SETTINGSFILE_LIVE_PLACES_H
#define HOSTLIBS_SETTINGSFILE_LIVE_PLACES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace settingsfile_impl {

/*
 * A file's lines and parameters stay where they are when one is removed, so that a batch of
 * removes does not move every later one each time: a removed one is only marked. The host counts
 * them without the removed ones, so this turns a place into its number among the live ones and
 * back, each in logarithmic time (a binary indexed tree of the live counts). Until the first
 * place is dropped every place is live and no tree is kept.
 */
class LivePlaces {
public:
    /* Another place at the end, live. */
    void Append() {
        ++m_nPlaces;
        if (!m_tree.empty())
            AppendTracked();
    }
    /* The place at index is gone; it was live. */
    void Drop(size_t index) {
        Track();
        for (size_t p = index + 1; p <= m_nPlaces; p += p & (0 - p))
            --m_tree[p - 1];
        ++m_nDropped;
    }
    /* Keeps the tree from now on, so that a later Drop cannot fail for want of memory. */
    void Track() {
        if (m_tree.empty())
            Build();
    }
    size_t Live() const { return m_nPlaces - m_nDropped; }
    /* How many live places come before index. */
    size_t Before(size_t index) const {
        if (m_tree.empty())
            return index;
        size_t n = 0;
        for (size_t p = index; p > 0; p -= p & (0 - p))
            n += m_tree[p - 1];
        return n;
    }
    /* The index of the live place with nLive live places before it; nLive < Live(). */
    size_t At(size_t nLive) const {
        if (m_tree.empty())
            return nLive;
        size_t p = 0, step = 1;
        while (2 * step <= m_nPlaces)
            step *= 2;
        for (; step > 0; step /= 2) {
            if (p + step <= m_nPlaces && m_tree[p + step - 1] <= nLive) {
                p += step;
                nLive -= m_tree[p - 1];
            }
        }
        return p;
    }

private:
    /* Append's part once the tree is kept: a file read has no tree yet, so that its every line
       costs a count and no more. */
    void AppendTracked() {
        size_t p = m_nPlaces; /* 1-based: the sum of the places (p - lowbit(p), p] */
        m_tree.push_back(static_cast<uint32_t>(1 + Before(p - 1) - Before(p - (p & (0 - p)))));
    }
    void Build() {
        m_tree.assign(m_nPlaces, 1);
        for (size_t p = 1; p <= m_nPlaces; ++p) {
            size_t parent = p + (p & (0 - p));
            if (parent <= m_nPlaces)
                m_tree[parent - 1] += m_tree[p - 1];
        }
    }

    std::vector<uint32_t> m_tree; /* 1-based node p at [p - 1]; empty while none is dropped */
    size_t m_nPlaces = 0;
    size_t m_nDropped = 0;
};

} // namespace settingsfile_impl

#endif
