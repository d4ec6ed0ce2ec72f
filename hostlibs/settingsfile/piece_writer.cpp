/* settingsfile/piece_writer.cpp - a rendered text written to a sink from the text read where it
 * is the same. */
#include "piece_writer.h"

#include <cstdint>
#include <cstring>

namespace settingsfile_impl {

// Put either lengthens one pending stretch of the loaded text or passes the piece to Gather's
// buffer. Settle ends a stretch, writing a long one directly and gathering a short one. Bytes can
// wait in both places, so output is complete only after Finish.
PieceWriter::PieceWriter(std::string_view loaded, Sink &sink, Failure &failure)
    : m_loaded(loaded), m_sink(sink), m_failure(failure), m_pBuffer(new char[kBuffer]) {}

void PieceWriter::Put(std::string_view piece) {
    if (piece.empty())
        return;
    const char *pLoadedEnd = m_loaded.data() + m_loaded.size();
    if (m_nStretch != 0) {
        const char *pNext = m_pStretch + m_nStretch;
        // The size test comes first so that memcmp never reads past the loaded text.
        if (piece.data() == pNext || (piece.size() <= static_cast<size_t>(pLoadedEnd - pNext) &&
                                      std::memcmp(pNext, piece.data(), piece.size()) == 0)) {
            m_nStretch += piece.size();
            return;
        }
        Settle();
    }
    /* Compared as addresses: a rendered piece lies in memory of its own. */
    uintptr_t nAt = reinterpret_cast<uintptr_t>(piece.data());
    uintptr_t nLoaded = reinterpret_cast<uintptr_t>(m_loaded.data());
    // Offsets are subtracted only after the lower bound holds, so the unsigned differences cannot
    // wrap.
    if (nAt >= nLoaded && nAt - nLoaded <= m_loaded.size() &&
        piece.size() <= m_loaded.size() - (nAt - nLoaded)) {
        m_pStretch = piece.data();
        m_nStretch = piece.size();
        return;
    }
    Gather(piece);
}

bool PieceWriter::Finish() {
    Settle();
    Flush();
    return !m_bFailed;
}

void PieceWriter::Settle() {
    if (m_nStretch == 0)
        return;
    if (m_nStretch >= kDirect) {
        // Gathered bytes precede the stretch in the text, so they go out first.
        Flush();
        Write(m_pStretch, m_nStretch);
    } else {
        Gather(std::string_view(m_pStretch, m_nStretch));
    }
    m_nStretch = 0;
}

void PieceWriter::Gather(std::string_view piece) {
    // With 65,000 bytes gathered 536 are free, so a 600-byte piece flushes first.
    if (piece.size() > kBuffer - m_nGathered)
        Flush();
    // The buffer is empty here for such a piece, so writing it directly keeps the order.
    if (piece.size() >= kBuffer) {
        Write(piece.data(), piece.size());
        return;
    }
    std::memcpy(m_pBuffer.get() + m_nGathered, piece.data(), piece.size());
    m_nGathered += piece.size();
}

void PieceWriter::Flush() {
    Write(m_pBuffer.get(), m_nGathered);
    m_nGathered = 0;
}

void PieceWriter::Write(const char *pBytes, size_t nBytes) {
    // After a failure later bytes are dropped, and Finish reports it.
    if (nBytes != 0 && !m_bFailed)
        m_bFailed = !m_sink.Write(pBytes, nBytes, m_failure);
}

} // namespace settingsfile_impl
