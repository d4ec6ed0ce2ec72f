// attrhost/host.h - the parameters of a settings file and their customization objects.
#ifndef ATTRHOST_HOST_H
#define ATTRHOST_HOST_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "attrplug/attrplug.h"
#include "customization.h"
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

// What the host must know of the plug-in beforehand, because no call shows it; attrhost keeps
// each of these rules here only. Everything else it shows is what the object answered and what
// the host libraries saw.

// The table types, which the plug-in gives a queue (a null type is none of them). The queue's
// record and map come from the runtime's global heap, which no host library sees, and no
// operation tells whether an object has one.
bool IsTableType(const char *pszType);

// Whether SetAttrib takes key for the value buffer: "value" or any leading part of it, the
// empty key too, in any letter case. GetAttrib answers the buffer under the whole name only,
// so a host that wrote "val" must know to read "value".
bool SelectsValueBuffer(const std::string &key);

// Whether the object knows key: one of the thirteen it answers, one the plug-in advertises
// (pszAdvertised, as GetCustomizationAttribKeyList gives it, comma-separated; it names seven of
// the thirteen), or one that selects the value buffer. SetAttrib answers 0 and does nothing for
// any other key, just as for "ParamName" and "Type", so only the key tells a slip from a key
// the object does not write.
bool KnowsKey(const std::string &key, const char *pszAdvertised);

// Whether key, as SetAttrib or GetAttrib takes it, reaches a text that holds the parameter's
// value: the value buffer (as SelectsValueBuffer reads it), "CurrentValue", "OriginalValue",
// "DefaultValue" or "ComponentRuntimeValue", in any letter case. These are what the host keeps
// from view when the parameter is encrypted: which texts hold the value is the host's to know,
// no answer of the object says it.
bool CarriesValue(const std::string &key);

// Thrown when NewCustomization gives no object: nothing can be asked of a parameter then.
struct NoObject : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Creates each parameter's object on first use and deletes every one it made.
class Host {
public:
    Host(const Plugin &plugin, Trace &trace, const settingsfile *pFile);
    ~Host() { DeleteAll(); }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    size_t Count() const { return m_nCount; }
    // Asked of the file each time: a parameter's section is made when it is first asked for,
    // so a command on one parameter leaves the others' sections unmade.
    settingsfile_param Param(size_t index) const;
    // The parameter's name as its header writes it. Kept once asked, so that a batch that
    // unsets many keys of one large section does not make the section again for each.
    const std::string &Name(size_t index);
    // The index of the parameter called name (any letter case); false when none is.
    bool Find(const std::string &name, size_t *pIndex) const;
    // The parameter's object, made by NewCustomization on first use; NoObject when it made
    // none, so that no caller can go on with a null object.
    Customization &Object(size_t index);
    // GetAttrib for key, and where its answer came from.
    Reading Read(size_t index, const char *pszKey);
    // Whether the object answers "IsEncrypt" with "YES".
    bool IsEncrypted(size_t index);
    void DeleteAll();
    // What the file says of the parameter, with no section made for it; its texts last until
    // the next call.
    settingsfile_param Described(size_t index) const;
    // Deletes the parameter's object, if it has one, and lets its section go back to the
    // file's lines (one the object changed stays): a command that goes through every parameter
    // once keeps one object and one section at a time.
    void Done(size_t index);
    // After the file gained or remade a section: every object goes, the parameters are
    // counted again.
    void Reload();
    // After the file lost a section, and the later ones moved down: the same, and the names
    // are asked again.
    void Renumbered();

private:
    const Plugin &m_plugin;
    Trace &m_trace;
    const settingsfile *m_pFile;
    // What an object was made with, by parameter: the object remembers the descriptor, so the
    // records stay where they are for its life, and go with it.
    struct Records {
        ParamTypeInfo typeInfo;
        ParamDescriptor descriptor;
        uint32_t hSection; // the section the object was made on, as the host keeps it
    };
    std::map<size_t, Records> m_records;
    // Only the objects made, by parameter, deleted in its order: deleting them all costs no
    // pass over a large file.
    std::map<size_t, Customization> m_objects;
    std::unordered_map<size_t, std::string> m_names;
    size_t m_nCount = 0;
};

} // namespace attrhost

#endif
