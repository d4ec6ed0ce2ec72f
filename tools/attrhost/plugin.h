// attrhost/plugin.h - the plug-in as a host sees it: five exports bound by name, each called
// under the trace.
#ifndef ATTRHOST_PLUGIN_H
#define ATTRHOST_PLUGIN_H

#include <string>

#include "attrplug/attrplug.h"
#include "object_table.h"
#include "plugin_loader.h"
#include "trace.h"

namespace attrhost {

class Plugin {
public:
    explicit Plugin(Trace &trace) : m_trace(trace) {}

    // Loads the library at path and binds every export; false with a message in *pWhy.
    bool Load(const std::string &path, std::string *pWhy);

    // The path attrhost uses when none is given, and the places it looked.
    static std::string DefaultPath(std::string *pLookedAt);

    // How the loaded plug-in lays out its objects' table, told by the names it exports.
    ObjectAbi Abi() const { return m_abi; }

    int Init() const;
    void Terminate() const;
    // subject names the parameter in the trace.
    CParamExt *New(ParamDescriptor *pDescriptor, const char *pszType,
                   const std::string &subject) const;
    void Delete(CParamExt *pObject, const std::string &subject) const;
    const char *KeyList() const;

private:
    Trace &m_trace;
    LoadedLibrary m_library;
    ObjectAbi m_abi = ObjectAbi::kItanium;
    decltype(&CustomizationPPInit) m_init = nullptr;
    decltype(&CustomizationPPTerminate) m_terminate = nullptr;
    decltype(&NewCustomization) m_new = nullptr;
    decltype(&DeleteCustomization) m_delete = nullptr;
    decltype(&GetCustomizationAttribKeyList) m_keyList = nullptr;
};

} // namespace attrhost

#endif
