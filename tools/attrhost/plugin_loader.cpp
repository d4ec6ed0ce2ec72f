// attrhost/plugin_loader.cpp - dlopen and dlsym, or LoadLibraryA and GetProcAddress on Windows.
#include "plugin_loader.h"

#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

namespace attrhost {

#if defined(_WIN32)

bool LoadedLibrary::Open(const std::string &path, std::string *pWhy) {
    Close();
    HMODULE hModule = LoadLibraryA(path.c_str());
    if (hModule == nullptr) {
        DWORD nError = GetLastError();
        char szText[512] = "";
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nError,
                       0, szText, sizeof szText, nullptr);
        std::string why = szText;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
            why.pop_back();
        *pWhy = why.empty() ? "error " + std::to_string(nError) : why;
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
    char szPath[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, szPath, sizeof szPath);
    if (n == 0 || n == sizeof szPath)
        return "";
    std::string path(szPath, n);
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "" : path.substr(0, slash);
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

#endif

bool FileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool SameFolder(const std::string &a, const std::string &b) {
#if defined(_WIN32)
    // stat gives no file numbers here, so only the same spelling counts; a
    // Windows build puts the plug-in beside the program anyway.
    return a == b;
#else
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISDIR(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

} // namespace attrhost
