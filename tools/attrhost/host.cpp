// attrhost/host.cpp - the parameters of a settings file and their customization objects.
#include "host.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/ascii_case.h"
#include "settingsbook/settingsbook_control.h"

namespace attrhost {

// Sorts attribute keys by what writing or reading them reaches, and keeps the plug-in's objects
// for a file's parameters. The key tests are free functions without state; Host holds one object
// slot per parameter, at the parameter's index in the file. Object() fills a slot on first use,
// and Read() and IsEncrypted() go through it, so either can create an object or throw NoObject.
// After the file's parameters change, Reload() must run before an index is used again.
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

bool SameIgnoringCase(const std::string &key, const char *pszName) {
    return hostlib::SameIgnoringCase(key.data(), key.size(), pszName, std::strlen(pszName));
}

bool IsOneOf(const std::string &key, const char *pszList) {
    for (const char *pszItem = pszList;;) {
        const char *pszEnd = std::strchr(pszItem, ',');
        size_t nItem =
            pszEnd != nullptr ? static_cast<size_t>(pszEnd - pszItem) : std::strlen(pszItem);
        if (nItem > 0 && hostlib::SameIgnoringCase(key.data(), key.size(), pszItem, nItem))
            return true;
        if (pszEnd == nullptr)
            return false;
        pszItem = pszEnd + 1;
    }
}

} // namespace

bool SelectsValueBuffer(const std::string &key) {
    // SetAttrib compares the key with "value" over the key's own length.
    static const char kValue[] = "value";
    return key.size() < sizeof kValue &&
           hostlib::SameIgnoringCase(key.data(), key.size(), kValue, key.size());
}

bool KnowsKey(const std::string &key, const char *pszAdvertised) {
    if (SelectsValueBuffer(key))
        return true;
    for (const char *pszKey : kAnsweredKeys) {
        if (SameIgnoringCase(key, pszKey))
            return true;
    }
    return pszAdvertised != nullptr && IsOneOf(key, pszAdvertised);
}

bool CarriesValue(const std::string &key) {
    if (SelectsValueBuffer(key))
        return true;
    for (const char *pszKey :
         {"CurrentValue", "OriginalValue", "DefaultValue", "ComponentRuntimeValue"}) {
        if (SameIgnoringCase(key, pszKey))
            return true;
    }
    return false;
}

Host::Host(const Plugin &plugin, Trace &trace, const settingsfile *pFile)
    : m_plugin(plugin), m_trace(trace), m_pFile(pFile) {
    Reload();
}

void Host::Reload() {
    DeleteAll();
    m_nCount = settingsfile_count(m_pFile);
}

void Host::Renumbered() {
    m_names.clear();
    Reload();
}

namespace {

// The index-th parameter as give (settingsfile_at or settingsfile_describe) tells it, which
// fails only when there is no room for what it makes: a section, or the parameter's texts.
settingsfile_param Given(decltype(&settingsfile_at) give, const settingsfile *pFile, size_t index,
                         const char *pszWhat) {
    settingsfile_param param = {};
    int32_t status = give(pFile, static_cast<uint32_t>(index), &param);
    if (status != SETTINGSFILE_OK)
        throw std::runtime_error(std::string("no memory for the ") + pszWhat +
                                 " of the file's parameter number " + std::to_string(index + 1) +
                                 " (status " + std::to_string(status) + ")");
    return param;
}

} // namespace

settingsfile_param Host::Param(size_t index) const {
    // The section is made from the file's lines when the parameter is first given.
    return Given(settingsfile_at, m_pFile, index, "section");
}

settingsfile_param Host::Described(size_t index) const {
    return Given(settingsfile_describe, m_pFile, index, "texts");
}

const std::string &Host::Name(size_t index) {
    auto found = m_names.find(index);
    if (found == m_names.end())
        found = m_names.emplace(index, Param(index).pszName).first;
    return found->second;
}

bool Host::Find(const std::string &name, size_t *pIndex) const {
    uint32_t index;
    if (settingsfile_find(m_pFile, name.c_str(), &index) != SETTINGSFILE_OK)
        return false;
    *pIndex = index;
    return true;
}

Customization &Host::Object(size_t index) {
    auto made = m_objects.find(index);
    if (made != m_objects.end())
        return made->second;
    const settingsfile_param param = Param(index);
    Records &records = m_records[index];
    records = Records{}; // afresh also where the plug-in made no object with them before
    ParamTypeInfo &typeInfo = records.typeInfo;
    typeInfo.nMode = param.nMode;
    ParamDescriptor &descriptor = records.descriptor;
    descriptor.nId = param.nId;
    descriptor.hSection = param.hSection;
    records.hSection = param.hSection;
    descriptor.pTypeInfo = &typeInfo;
    std::string name = param.pszName;
    CParamExt *pObject = m_plugin.New(&descriptor, param.pszType, name);
    if (pObject == nullptr)
        throw NoObject("the plug-in made no object for [" + name + "]");
    return m_objects.try_emplace(index, pObject, m_plugin.Abi(), m_trace, std::move(name))
        .first->second;
}

Reading Host::Read(size_t index, const char *pszKey) {
    Reading reading;
    reading.key = pszKey;
    // Only the value buffer's read stores a length; every other leaves reading.nLength alone.
    reading.pszText = Object(index).GetAttrib(pszKey, &reading.nLength);
    if (reading.pszText == nullptr)
        return reading;
    // The host owns the section, so it can compare the answer with what the section holds:
    // the object's section, which stays while the object lives, so the file need not be asked.
    const char *pszSection = settingsbook_get_attrib(m_records.at(index).hSection, pszKey);
    if (reading.pszText == pszSection)
        reading.source = Source::kSection;
    else if (pszSection != nullptr)
        reading.source = Source::kCache;
    else
        reading.source = Source::kObject;
    return reading;
}

bool Host::IsEncrypted(size_t index) {
    return Object(index).IsEncrypted();
}

void Host::Done(size_t index) {
    auto made = m_objects.find(index);
    if (made != m_objects.end()) {
        m_plugin.Delete(made->second.Object(), made->second.Subject());
        m_objects.erase(made);
        m_records.erase(index);
    }
    settingsfile_release(m_pFile, static_cast<uint32_t>(index));
}

void Host::DeleteAll() {
    for (auto &made : m_objects)
        m_plugin.Delete(made.second.Object(), made.second.Subject());
    m_objects.clear();
    m_records.clear();
}

} // namespace attrhost
