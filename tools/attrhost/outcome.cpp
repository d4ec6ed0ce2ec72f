// attrhost/outcome.cpp - what the commands work on, and how they fail.
#include "outcome.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace attrhost {

size_t Session::Find(const std::string &name) const {
    size_t index;
    if (!host.Find(name, &index))
        throw Failure{"no parameter [" + ShownName(name) + "] in " + ShownName(path), path};
    return index;
}

void Stream::Item(const json &item) {
    if (!m_bJson)
        return;
    if (m_bHold) {
        m_held.push_back(item);
        return;
    }
    // The bytes a dump of the whole array would give: each item one level in. A dumped string
    // holds no line break of its own, so every one is where the item's indent goes. They wait
    // for the last item as text, a fraction of the items' own size, so that a command that
    // fails part way prints its error as the one JSON object it is.
    std::string text = item.dump(2, ' ', false, json::error_handler_t::replace);
    m_array += m_bStarted ? ",\n  " : "[\n  ";
    size_t nFrom = 0;
    for (size_t nBreak; (nBreak = text.find('\n', nFrom)) != std::string::npos; nFrom = nBreak + 1)
        m_array.append(text, nFrom, nBreak + 1 - nFrom).append("  ");
    m_array.append(text, nFrom, std::string::npos);
    m_bStarted = true;
}

std::optional<json> Stream::End() {
    if (m_bJson && m_bHold)
        return std::move(m_held);
    if (m_bJson) {
        m_array += m_bStarted ? "\n]\n" : "[]\n";
        m_out << m_array;
    }
    return std::nullopt;
}

Failure FailureOf(const settingsfile_error &error, const std::string &file) {
    return Failure(error.szMessage, file, error.nLine);
}

std::string ReadStandardInput() {
#if defined(_WIN32)
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        text.append(buffer, n);
        if (text.size() > SETTINGSFILE_MAX_BYTES)
            throw Failure{"standard input is larger than a settings file may be (" +
                              std::to_string(SETTINGSFILE_MAX_BYTES / (1024 * 1024)) + " MiB)",
                          "standard input"};
    }
    if (std::ferror(stdin))
        throw Failure{"cannot read standard input", "standard input"};
    return text;
}

} // namespace attrhost
