// attrhost/plugin_loader.h - the platform's run-time loader: open a library, find a symbol.
#ifndef ATTRHOST_PLUGIN_LOADER_H
#define ATTRHOST_PLUGIN_LOADER_H

#include <string>

namespace attrhost {

// One library loaded at run time; unloaded when the object ends.
class LoadedLibrary {
public:
    LoadedLibrary() = default;
    ~LoadedLibrary() { Close(); }
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    // Loads the library at path; false with the loader's reason in *pWhy.
    bool Open(const std::string &path, std::string *pWhy);
    // The address of an exported symbol, or null.
    void *Symbol(const char *pszName) const;
    void Close();

private:
    void *m_hLibrary = nullptr;
};

// The folder the running program was started from, or "" when it cannot be told.
std::string ProgramFolder();

// True when a file exists at path.
bool FileExists(const std::string &path);

} // namespace attrhost

#endif
