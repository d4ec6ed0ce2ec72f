// attrhost/plugin.cpp - finds the plug-in and binds its exports.
#include "plugin.h"

#include <vector>

namespace attrhost {

namespace {

// Binds one export to a function pointer of its declared type.
template <typename Function>
bool Bind(const LoadedLibrary &library, const char *pszName, Function &pFunction,
          std::vector<std::string> &missing) {
    void *pSymbol = library.Symbol(pszName);
    if (pSymbol == nullptr) {
        missing.push_back(pszName);
        return false;
    }
    pFunction = reinterpret_cast<Function>(pSymbol);
    return true;
}

} // namespace

bool Plugin::Load(const std::string &path, std::string *pWhy) {
    std::string why;
    if (!m_library.Open(path, &why)) {
        *pWhy = "cannot load the plug-in " + path + ": " + why;
        return false;
    }
    std::vector<std::string> missing;
    Bind(m_library, "CustomizationPPInit", Init, missing);
    Bind(m_library, "CustomizationPPTerminate", Terminate, missing);
    Bind(m_library, "NewCustomization", New, missing);
    Bind(m_library, "DeleteCustomization", Delete, missing);
    Bind(m_library, "GetCustomizationAttribKeyList", KeyList, missing);
    if (!missing.empty()) {
        std::string names;
        for (const std::string &name : missing)
            names += (names.empty() ? "" : ", ") + name;
        *pWhy = path + " is not the plug-in: it does not export " + names;
        m_library.Close();
        return false;
    }
    return true;
}

std::string Plugin::DefaultPath(std::string *pLookedAt) {
    std::string folder = ProgramFolder();
    std::string beside = folder.empty() ? "" : folder + "/" + ATTRHOST_PLUGIN_FILE_NAME;
    if (!beside.empty() && FileExists(beside))
        return beside;
    *pLookedAt = (beside.empty() ? "" : beside + " and ") + ATTRHOST_BUILT_PLUGIN;
    return ATTRHOST_BUILT_PLUGIN;
}

} // namespace attrhost
