// attrhost/plugin.h - the plug-in as a host sees it: five exports bound by name.
#ifndef ATTRHOST_PLUGIN_H
#define ATTRHOST_PLUGIN_H

#include <string>

#include "attrplug/attrplug.h"
#include "plugin_loader.h"

namespace attrhost {

class Plugin {
public:
    // Loads the library at path and binds every export; false with a message in *pWhy.
    bool Load(const std::string &path, std::string *pWhy);

    // The path attrhost uses when none is given, and the places it looked.
    static std::string DefaultPath(std::string *pLookedAt);

    decltype(&CustomizationPPInit) Init = nullptr;
    decltype(&CustomizationPPTerminate) Terminate = nullptr;
    decltype(&NewCustomization) New = nullptr;
    decltype(&DeleteCustomization) Delete = nullptr;
    decltype(&GetCustomizationAttribKeyList) KeyList = nullptr;

private:
    LoadedLibrary m_library;
};

} // namespace attrhost

#endif
