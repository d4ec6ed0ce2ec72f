// attrhost/file_names.cpp - the command line's words and the files they name: as they are on
// POSIX systems, through UTF-16 on Windows.
#include "file_names.h"

#if defined(_WIN32)
#include "common/system_message.h"
#include "common/utf16.h"

#include <windows.h>

#include <shellapi.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#endif

namespace attrhost {

#if defined(_WIN32)

// argv holds the words in the code page, where a letter it lacks becomes a look-alike or '?':
// the words are read again from the wide command line.
std::vector<std::string> ProgramArguments(int, char **) {
    std::vector<std::string> args;
    int nWords = 0;
    LPWSTR *ppWords = CommandLineToArgvW(GetCommandLineW(), &nWords);
    if (ppWords == nullptr)
        return args;
    for (int i = 1; i < nWords; ++i)
        args.push_back(hostlib::Utf8(ppWords[i]));
    LocalFree(ppWords);
    return args;
}

bool Missing(const std::string &path) {
    std::wstring wide;
    if (!hostlib::Utf16(path, wide))
        return false; // the load says what is wrong with the name
    std::wstring full = hostlib::ExtendedPath(wide);
    if (full.empty())
        return false;
    if (GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    DWORD nError = GetLastError();
    return nError == ERROR_FILE_NOT_FOUND;
}

namespace {

// The file at path opened for access, or INVALID_HANDLE_VALUE with the system's reason in
// *pWhy; others may go on reading, writing and moving it.
HANDLE OpenByName(const std::string &path, DWORD nAccess, DWORD nDisposition, std::string *pWhy) {
    std::wstring wide;
    if (!hostlib::Utf16(path, wide)) {
        *pWhy = "the name is not UTF-8";
        return INVALID_HANDLE_VALUE;
    }
    HANDLE hFile = CreateFileW(hostlib::ExtendedPath(wide).c_str(), nAccess,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               nDisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        *pWhy = hostlib::SystemMessage(GetLastError());
    return hFile;
}

} // namespace

bool MakeEmptyFile(const std::string &path, std::string *pWhy) {
    HANDLE hFile = OpenByName(path, GENERIC_WRITE, OPEN_ALWAYS, pWhy);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(hFile);
    return true;
}

bool ReadWholeFile(const std::string &path, std::string &text, std::string *pWhy) {
    HANDLE hFile = OpenByName(path, GENERIC_READ, OPEN_EXISTING, pWhy);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    text.clear();
    char buffer[65536];
    DWORD nRead = 0;
    BOOL bRead;
    while ((bRead = ReadFile(hFile, buffer, sizeof buffer, &nRead, nullptr)) && nRead != 0)
        text.append(buffer, nRead);
    DWORD nError = bRead ? ERROR_SUCCESS : GetLastError();
    CloseHandle(hFile);
    if (nError != ERROR_SUCCESS)
        *pWhy = hostlib::SystemMessage(nError);
    return nError == ERROR_SUCCESS;
}

#else

std::vector<std::string> ProgramArguments(int argc, char **argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool Missing(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

bool MakeEmptyFile(const std::string &path, std::string *pWhy) {
    std::FILE *pStream = std::fopen(path.c_str(), "ab");
    if (pStream != nullptr && std::fclose(pStream) == 0)
        return true;
    *pWhy = std::strerror(errno);
    return false;
}

bool ReadWholeFile(const std::string &path, std::string &text, std::string *pWhy) {
    std::FILE *pStream = std::fopen(path.c_str(), "rb");
    if (pStream == nullptr) {
        *pWhy = std::strerror(errno);
        return false;
    }
    text.clear();
    char buffer[65536];
    size_t nRead;
    while ((nRead = std::fread(buffer, 1, sizeof buffer, pStream)) != 0)
        text.append(buffer, nRead);
    bool bRead = !std::ferror(pStream);
    int nError = errno;
    std::fclose(pStream);
    if (!bRead)
        *pWhy = std::strerror(nError);
    return bRead;
}

#endif

} // namespace attrhost
