/* settingsfile/piece_writer.h - a rendered text written to a sink: stretches of the text read as
 * they are, the rest through a small buffer. */
#ifndef HOSTLIBS_SETTINGSFILE_PIECE_WRITER_H
#define HOSTLIBS_SETTINGSFILE_PIECE_WRITER_H

#include "stored_file.h"

#include <stddef.h>

#include <memory>
#include <string_view>

namespace settingsfile_impl {

/*
 * Takes the pieces of a text in order and writes them to a sink. Most of a saved file is
 * the loaded text itself, line after line: a piece that lies in it just past the stretch at
 * hand, or repeats the loaded bytes there (a line's ending, given apart from its line), joins
 * that stretch, and a long stretch is written straight from the loaded text. Rendered pieces
 * and short stretches are gathered in a buffer of kBuffer bytes, so that a save of many edits
 * makes few writes and holds no more than the buffer beside the text.
 */
class PieceWriter {
public:
    static constexpr size_t kBuffer = 64 * 1024;
    /* A stretch at least this long is written without being gathered. */
    static constexpr size_t kDirect = 8 * 1024;

    /* loaded stays as it is until Finish. */
    PieceWriter(std::string_view loaded, Sink &sink, Failure &failure);
    PieceWriter(const PieceWriter &) = delete;
    PieceWriter &operator=(const PieceWriter &) = delete;

    void Put(std::string_view piece);
    /* Writes what is held back; false when any write failed (the failure says why). Nothing
     * is written after a failed write. */
    bool Finish();

private:
    void Settle();
    void Gather(std::string_view piece);
    void Flush();
    void Write(const char *pBytes, size_t nBytes);

    std::string_view m_loaded;
    Sink &m_sink;
    Failure &m_failure;
    const char *m_pStretch = nullptr; /* in m_loaded, not written yet */
    size_t m_nStretch = 0;
    std::unique_ptr<char[]> m_pBuffer;
    size_t m_nGathered = 0;
    bool m_bFailed = false;
};

} // namespace settingsfile_impl

#endif
