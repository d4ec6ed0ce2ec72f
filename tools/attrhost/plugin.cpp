// attrhost/plugin.cpp - finds the plug-in and binds its exports.
#include "plugin.h"

#include <vector>

namespace attrhost {

namespace {

// The subject of the exports that concern no parameter.
const std::string kNoSubject;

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
    Bind(m_library, "CustomizationPPInit", m_init, missing);
    Bind(m_library, "CustomizationPPTerminate", m_terminate, missing);
    Bind(m_library, "NewCustomization", m_new, missing);
    Bind(m_library, "DeleteCustomization", m_delete, missing);
    Bind(m_library, "GetCustomizationAttribKeyList", m_keyList, missing);
    if (!missing.empty()) {
        std::string names;
        for (const std::string &name : missing)
            names += (names.empty() ? "" : ", ") + name;
        *pWhy = path + " is not the plug-in: it does not export " + names;
        m_library.Close();
        return false;
    }
    // The plug-in exports its exception base's members under its compiler's names: a
    // Microsoft-mangled destructor means the Microsoft table. Any other plug-in (the Itanium
    // names, or no C++ member at all) is called through the header's class.
    m_abi = m_library.Symbol("??1CKelBaseException@@UAE@XZ") != nullptr ? ObjectAbi::kMsvc
                                                                        : ObjectAbi::kItanium;
    if (!CanCall(m_abi)) {
        *pWhy = path + " lays out its objects for the " + AbiName(m_abi) +
                " C++ ABI, which only a 32-bit x86 attrhost can call";
        m_library.Close();
        return false;
    }
    return true;
}

int Plugin::Init() const {
    Trace::Operation operation(m_trace, kNoSubject, "CustomizationPPInit", NoArguments);
    return m_init();
}

void Plugin::Terminate() const {
    Trace::Operation operation(m_trace, kNoSubject, "CustomizationPPTerminate", NoArguments);
    m_terminate();
}

CParamExt *Plugin::New(ParamDescriptor *pDescriptor, const char *pszType,
                       const std::string &subject) const {
    Trace::Operation operation(m_trace, subject, "NewCustomization", [&] {
        json descriptor = {{"id", pDescriptor->nId},
                           {"section", pDescriptor->hSection},
                           {"mode", pDescriptor->pTypeInfo->nMode}};
        return json::array({descriptor, ArgumentText(pszType, false)});
    });
    return m_new(pDescriptor, pszType);
}

void Plugin::Delete(CParamExt *pObject, const std::string &subject) const {
    Trace::Operation operation(m_trace, subject, "DeleteCustomization", NoArguments);
    m_delete(pObject);
}

const char *Plugin::KeyList() const {
    Trace::Operation operation(m_trace, kNoSubject, "GetCustomizationAttribKeyList", NoArguments);
    return m_keyList();
}

std::string Plugin::DefaultPath(std::string *pLookedAt) {
    // Beside the program (a build folder, or a Windows install), then where an
    // installed tree keeps its libraries. Nothing else: a folder named at
    // build time may, on the machine the program runs on, not exist or
    // belong to anyone.
    std::string folder = ProgramFolder();
    std::vector<std::string> candidates;
    if (!folder.empty()) {
        candidates.push_back(folder + "/" + ATTRHOST_PLUGIN_FILE_NAME);
        candidates.push_back(folder + "/" ATTRHOST_INSTALLED_LIBRARY_FOLDER "/" +
                             ATTRHOST_PLUGIN_FILE_NAME);
    }
    std::string lookedAt;
    for (const std::string &candidate : candidates) {
        if (FileExists(candidate))
            return candidate;
        lookedAt += (lookedAt.empty() ? "" : ", ") + candidate;
    }
    if (candidates.empty()) {
        // Never the working folder: whoever can write there would choose the code.
        *pLookedAt = "nowhere: attrhost cannot tell which folder it runs from";
        return "";
    }
    *pLookedAt = lookedAt;
    return candidates.front();
}

} // namespace attrhost
