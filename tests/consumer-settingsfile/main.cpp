// consumer-settingsfile/main.cpp - parses a settings file in memory through the installed package.
#include <settingsfile/settingsfile.h>

#include <cstdio>
#include <cstring>

int main() {
    const char *pszText = "[Region]\n@id = 1\n@type = Text\n@mode = 1\nPrompt = p\n";
    settingsfile *pFile = nullptr;
    int32_t status = settingsfile_parse(pszText, std::strlen(pszText), "text", &pFile, nullptr);
    bool bOk = status == 0 && settingsfile_count(pFile) == 1;
    settingsfile_close(pFile);
    std::printf("%s\n", bOk ? "consumer_settingsfile: ok" : "consumer_settingsfile: FAILED");
    return bOk ? 0 : 1;
}
