// attrhost/host.h - the parameters of a settings file and their customization objects.
#ifndef ATTRHOST_HOST_H
#define ATTRHOST_HOST_H

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "attrplug/attrplug.h"
#include "plugin.h"
#include "settingsfile/settingsfile.h"

namespace attrhost {

// The thirteen keys an object answers, in the order it tries them.
extern const char *const kAnsweredKeys[ATTRPLUG_ATTRIB_KEY_COUNT];

// Where GetAttrib's text came from, as the host can tell without looking inside the object.
enum class Source {
    kAbsent,  // null: no text
    kSection, // the very text the section holds
    kCache,   // a text of the object's own, made from the section's attribute
    kObject,  // a text of the object's own that the section has no attribute for
};
const char *SourceName(Source source);

// One key as the object answered it.
struct Reading {
    std::string key;
    const char *pszText = nullptr;
    int32_t nLength = -1; // for "value" only: what GetAttrib stored through outLen
    Source source = Source::kAbsent;
};

// The table types, which the plug-in gives a queue (a null type is none of them).
bool IsTableType(const char *pszType);

// What SetAttrib does with a key, as the plug-in reads it.
enum class SetTarget {
    kUnknown,     // none of the keys the object knows, nor a leading part of "value"
    kValueBuffer, // any leading part of "value", in any letter case: held in memory only
    kNotWritten,  // "ParamName", "Type": answered, never written
    kSection,     // written through to the section (and cached for some)
};
// The keys the object knows are those in the plug-in's advertised list (pszAdvertised, as
// GetCustomizationAttribKeyList gives it, comma-separated) and the thirteen it answers, of
// which the list names only seven: the other six are written through just the same.
SetTarget TargetOf(const std::string &key, const char *pszAdvertised);

// Whether key, as SetAttrib or GetAttrib takes it, reaches a text that holds the
// parameter's value: the value buffer (any leading part of "value", as SetAttrib
// reads it), "CurrentValue", "OriginalValue", "DefaultValue" or
// "ComponentRuntimeValue", in any letter case. These are what the host keeps from
// view when the parameter is encrypted.
bool CarriesValue(const std::string &key);

// Thrown when NewCustomization gives no object: nothing can be asked of a parameter then.
struct NoObject : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Creates each parameter's object on first use and deletes every one it made.
class Host {
public:
    Host(const Plugin &plugin, const settingsfile *pFile);
    ~Host() { DeleteAll(); }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    size_t Count() const { return m_objects.size(); }
    // Asked of the file each time: a parameter's section is made when it is first asked for,
    // so a command on one parameter leaves the others' sections unmade.
    settingsfile_param Param(size_t index) const;
    // The index of the parameter called name (any letter case); false when none is.
    bool Find(const std::string &name, size_t *pIndex) const;
    // The parameter's object, made by NewCustomization on first use; NoObject when it made
    // none, so that no caller can go on with a null object.
    CParamExt &Object(size_t index);
    // GetAttrib for key, and where its answer came from.
    Reading Read(size_t index, const char *pszKey);
    // Whether the object answers "IsEncrypt" with "YES".
    bool IsEncrypted(size_t index);
    void DeleteAll();
    // After the file gained, lost or remade a section: every object goes, the parameters are
    // read again.
    void Reload();

private:
    const Plugin &m_plugin;
    const settingsfile *m_pFile;
    std::deque<ParamTypeInfo> m_typeInfos;
    std::deque<ParamDescriptor> m_descriptors;
    std::vector<CParamExt *> m_objects;
};

} // namespace attrhost

#endif
