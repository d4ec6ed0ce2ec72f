// attrhost/plugin_loader.cpp - dlopen and dlsym, or LoadLibraryExW and GetProcAddress on Windows.
#include "plugin_loader.h"

#if defined(_WIN32)
#include "common/system_message.h"
#include "common/utf16.h"

#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace attrhost {

#if defined(_WIN32)

namespace {

// The path in full, from UTF-8, as the command line gives it; empty when the system cannot
// make it.
std::wstring FullPath(const std::string &path) {
    std::wstring wide;
    if (!hostlib::Utf16(path, wide))
        return L"";
    DWORD nFull = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (nFull == 0)
        return L"";
    std::wstring full(nFull, L'\0');
    nFull = GetFullPathNameW(wide.c_str(), nFull, &full[0], nullptr);
    full.resize(nFull);
    return full;
}

} // namespace

bool LoadedLibrary::Open(const std::string &path, std::string *pWhy) {
    Close();
    // Whatever this process loads by name from here on comes from the program's folder or the
    // system's, never the working folder or PATH, where anyone may have put a DLL of that name.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // The plug-in by its full path, and the DLLs it imports from its own folder or the
    // system's only.
    std::wstring full = FullPath(path);
    HMODULE hModule =
        full.empty()
            ? nullptr
            : LoadLibraryExW(full.c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (hModule == nullptr) {
        *pWhy = hostlib::SystemMessage(GetLastError());
        return false;
    }
    m_hLibrary = reinterpret_cast<void *>(hModule);
    return true;
}

void *LoadedLibrary::Symbol(const char *pszName) const {
    if (m_hLibrary == nullptr)
        return nullptr;
    FARPROC pProc = GetProcAddress(static_cast<HMODULE>(m_hLibrary), pszName);
    return reinterpret_cast<void *>(pProc);
}

void LoadedLibrary::Close() {
    if (m_hLibrary != nullptr)
        FreeLibrary(static_cast<HMODULE>(m_hLibrary));
    m_hLibrary = nullptr;
}

std::string ProgramFolder() {
    std::wstring path(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0 || n == path.size())
        return "";
    path.resize(n);
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "" : hostlib::Utf8(path.substr(0, slash));
}

bool FileExists(const std::string &path) {
    std::wstring wide;
    return hostlib::Utf16(path, wide) &&
           GetFileAttributesW(hostlib::ExtendedPath(wide).c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else

bool LoadedLibrary::Open(const std::string &path, std::string *pWhy) {
    Close();
    // A path without a slash would make dlopen search the system's folders.
    std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    m_hLibrary = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_hLibrary == nullptr) {
        const char *pszWhy = dlerror();
        *pWhy = pszWhy != nullptr ? pszWhy : "dlopen failed";
        return false;
    }
    return true;
}

void *LoadedLibrary::Symbol(const char *pszName) const {
    return m_hLibrary != nullptr ? dlsym(m_hLibrary, pszName) : nullptr;
}

void LoadedLibrary::Close() {
    if (m_hLibrary != nullptr)
        dlclose(m_hLibrary);
    m_hLibrary = nullptr;
}

std::string ProgramFolder() {
    char szPath[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath);
    if (n <= 0 || static_cast<size_t>(n) == sizeof szPath)
        return "";
    std::string path(szPath, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

#endif

} // namespace attrhost
