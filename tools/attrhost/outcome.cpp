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
