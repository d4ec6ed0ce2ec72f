// attrhost/host.cpp - the parameters of a settings file and their customization objects.
#include "host.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/ascii_case.h"
#include "settingsbook/settingsbook_control.h"

namespace attrhost {

const char *const kAnsweredKeys[ATTRPLUG_ATTRIB_KEY_COUNT] = {ATTRPLUG_ATTRIB_KEYS};

const char *SourceName(Source source) {
    switch (source) {
    case Source::kSection:
        return "section";
    case Source::kCache:
        return "cache";
    case Source::kObject:
        return "object";
    case Source::kAbsent:
        break;
    }
    return "-";
}

bool IsTableType(const char *pszType) {
    return pszType != nullptr &&
           (std::strcmp(pszType, "Table") == 0 || std::strcmp(pszType, "Spreadsheet") == 0);
}

namespace {

bool SameIgnoringCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (hostlib::FoldAscii(a[i]) != hostlib::FoldAscii(b[i]))
            return false;
    }
    return true;
}

// SetAttrib compares the key with "value" over the key's own length.
bool IsPartOfValue(const std::string &key) {
    return SameIgnoringCase(key, std::string("value").substr(0, key.size()));
}

} // namespace

SetTarget TargetOf(const std::string &key, const char *pszAdvertised) {
    if (IsPartOfValue(key))
        return SetTarget::kValueBuffer;
    if (SameIgnoringCase(key, "ParamName") || SameIgnoringCase(key, "Type"))
        return SetTarget::kNotWritten;
    for (const char *pszKey : kAnsweredKeys) {
        if (SameIgnoringCase(key, pszKey))
            return SetTarget::kSection;
    }
    std::string advertised = pszAdvertised != nullptr ? pszAdvertised : "";
    for (size_t start = 0; start <= advertised.size();) {
        size_t end = std::min(advertised.find(',', start), advertised.size());
        if (end > start && SameIgnoringCase(key, advertised.substr(start, end - start)))
            return SetTarget::kSection;
        start = end + 1;
    }
    return SetTarget::kUnknown;
}

bool CarriesValue(const std::string &key) {
    if (IsPartOfValue(key))
        return true;
    for (const char *pszKey :
         {"CurrentValue", "OriginalValue", "DefaultValue", "ComponentRuntimeValue"}) {
        if (SameIgnoringCase(key, pszKey))
            return true;
    }
    return false;
}

Host::Host(const Plugin &plugin, const settingsfile *pFile) : m_plugin(plugin), m_pFile(pFile) {
    Reload();
}

void Host::Reload() {
    DeleteAll();
    m_typeInfos.clear();
    m_descriptors.clear();
    m_objects.assign(settingsfile_count(m_pFile), nullptr);
}

settingsfile_param Host::Param(size_t index) const {
    settingsfile_param param = {};
    if (settingsfile_at(m_pFile, static_cast<uint32_t>(index), &param) != SETTINGSFILE_OK)
        throw std::bad_alloc(); // the only way a parameter that exists is not given
    return param;
}

bool Host::Find(const std::string &name, size_t *pIndex) const {
    uint32_t index;
    if (settingsfile_find(m_pFile, name.c_str(), &index) != SETTINGSFILE_OK)
        return false;
    *pIndex = index;
    return true;
}

CParamExt &Host::Object(size_t index) {
    if (m_objects[index] != nullptr)
        return *m_objects[index];
    const settingsfile_param param = Param(index);
    // The records stay where they are for the object's life: it remembers the descriptor.
    ParamTypeInfo &typeInfo = m_typeInfos.emplace_back();
    typeInfo.nMode = param.nMode;
    ParamDescriptor &descriptor = m_descriptors.emplace_back();
    descriptor.nId = param.nId;
    descriptor.hSection = param.hSection;
    descriptor.pTypeInfo = &typeInfo;
    m_objects[index] = m_plugin.New(&descriptor, param.pszType);
    if (m_objects[index] == nullptr)
        throw NoObject("the plug-in made no object for [" + std::string(param.pszName) + "]");
    return *m_objects[index];
}

Reading Host::Read(size_t index, const char *pszKey) {
    Reading reading;
    reading.key = pszKey;
    bool bValue = std::strcmp(pszKey, "value") == 0;
    reading.pszText = Object(index).GetAttrib(pszKey, bValue ? &reading.nLength : nullptr);
    if (reading.pszText == nullptr)
        return reading;
    // The host owns the section, so it can compare the answer with what the section holds.
    const char *pszSection = settingsbook_get_attrib(Param(index).hSection, pszKey);
    if (reading.pszText == pszSection)
        reading.source = Source::kSection;
    else if (pszSection != nullptr)
        reading.source = Source::kCache;
    else
        reading.source = Source::kObject;
    return reading;
}

bool Host::IsEncrypted(size_t index) {
    const char *pszFlag = Object(index).GetAttrib("IsEncrypt", nullptr);
    return pszFlag != nullptr && std::strcmp(pszFlag, "YES") == 0;
}

void Host::DeleteAll() {
    for (CParamExt *&pObject : m_objects) {
        if (pObject != nullptr)
            m_plugin.Delete(pObject);
        pObject = nullptr;
    }
}

} // namespace attrhost
