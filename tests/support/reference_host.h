// support/reference_host.h - the plug-in driven beside a model of what a host must see.
#ifndef ATTRPLUG_TESTS_SUPPORT_REFERENCE_HOST_H
#define ATTRPLUG_TESTS_SUPPORT_REFERENCE_HOST_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "attrplug/attrplug.h"
#include "support/fail_countdown.h"

namespace attrplug_test {

// A host that drives the real plug-in and, beside it, a model of every
// result the host can see, written from the interface's documentation: the
// texts and lengths returned, the statuses, the memhub, settingsbook and
// global-heap calls in their order, the sections' contents and both ledgers.
// Each operation runs on both and compares; the first difference is kept in
// Error() and every later operation is then skipped.
//
// The model also mirrors the fault injectors of memhub and of the global
// heap, so it knows which allocation fails; set failures through this class.
class ReferenceHost {
public:
    using Text = std::optional<std::string>;
    using Attribs = std::vector<std::pair<std::string, std::string>>;

    // bTableQueue: this program sees the queue record that a "Table" or
    // "Spreadsheet" object takes from the global heap (non-throwing new); false
    // where the plug-in, a DLL, keeps global operators of its own.
    explicit ReferenceHost(bool bTableQueue);
    ~ReferenceHost(); // deletes what is still alive and removes the sections
    ReferenceHost(const ReferenceHost &) = delete;
    ReferenceHost &operator=(const ReferenceHost &) = delete;

    // A new section; returns its handle. Made without being compared.
    uint32_t AddSection(const Attribs &attribs);
    // A handle that names no section.
    static constexpr uint32_t kUnknownSection = 0x7FFFFFF0u;

    // NewCustomization; the index of the new object, or -1 when none was
    // made. bNullDescriptor / bNullTypeInfo pass those records as null.
    int Create(uint32_t hSection, int32_t nMode, int32_t nId, const char *pszType,
               bool bNullDescriptor = false, bool bNullTypeInfo = false);
    void Delete(int iObject);
    void DeleteAll();

    // The object's operations; iObject must be live (see IsLive).
    void SetAttrib(int iObject, const char *key, const char *newValue, int32_t valueLen);
    void GetAttrib(int iObject, const char *key, bool bWithLength);
    void GetValue(int iObject, bool bWithText, bool bWithLength);
    void PeekValue(int iObject);
    void RefreshValue(int iObject, uint32_t flags);
    void GetParamId(int iObject);
    void Reserved(int iObject, int nWhich); // 1..6
    // The exports that touch no object.
    void Exports();

    // Fault injection, as memhub_fail_nth / memhub_fail_from (k from 1; 0 is none).
    void FailMemhub(uint32_t k, bool bPersistent);
    void FailGlobal(uint32_t k, bool bPersistent);
    void FailNone();
    void FailNextSet(int32_t status);

    bool IsLive(int iObject) const;
    int ObjectCount() const { return static_cast<int>(m_objects.size()); }
    std::vector<int> LiveObjects() const;
    const std::vector<uint32_t> &Sections() const { return m_sectionHandles; }
    // The status the last SetAttrib returned (for the sweep's own checks).
    int LastStatus() const { return m_nLastStatus; }

    const std::string &Error() const { return m_error; }
    bool Ok() const { return m_error.empty(); }

private:
    struct Object {
        CParamExt *pObject = nullptr;
        bool bLive = false;
        uint32_t hSection = 0;
        int32_t nId = 0;
        Text type, currentValue, prompt, value;
        bool bIsServer = false;
        bool bIsEncrypt = false;
        bool bQueue = false;
        uint32_t nValueBytes = 0; // the value buffer's block: valueLen + 1, not its text's length
        ParamTypeInfo *pTypeInfo = nullptr;
        ParamDescriptor *pDescriptor = nullptr;
    };
    struct Section {
        Attribs attribs;
    };

    // Recording the real calls, and the model's expectation of them.
    void Begin();
    void End(const std::string &what);
    bool ModelAlloc(uint32_t nBytes);
    bool ModelAllocObject();
    void ModelFree(uint32_t nBytes);
    bool ModelGlobalNew();
    void ModelGlobalDelete();
    Text ModelGet(uint32_t hSection, const std::string &key);
    int32_t ModelSet(uint32_t hSection, const std::string &key, const std::string &value);
    void ModelLoadValue(Object &object);
    void ModelDestroy(Object &object);
    void Expect(std::string call) { m_expected.push_back(std::move(call)); }

    void Fail(const std::string &what, const std::string &detail);
    void CompareText(const std::string &what, const char *pszActual, const Text &expected);
    void CompareObject(const std::string &what, int iObject);
    void CompareWorld(const std::string &what);
    uint32_t ObjectBytes(const Object &object) const;
    uint32_t ObjectBlocks(const Object &object) const;

    static void Record(void *pContext, std::string call);
    friend struct ReferenceHostObservers;

    bool m_bTableQueue;
    uint32_t m_nObjectSize = 0; // learned from the first object
    size_t m_nRecordSize = 0;   // learned from the first queue record
    std::vector<Object> m_objects;
    std::vector<ParamTypeInfo *> m_typeInfos;
    std::vector<ParamDescriptor *> m_descriptors;
    std::vector<uint32_t> m_sectionHandles;
    std::vector<std::pair<uint32_t, Section>> m_sections;
    FailCountdown m_memhub, m_global; // mirror memhub's and the global heap's
    bool m_bFailNextSet = false;
    int32_t m_nFailStatus = 0;
    std::vector<std::string> m_expected, m_observed;
    bool m_bRecording = false;
    int m_nLastStatus = 0;
    std::string m_error;
};

} // namespace attrplug_test

#endif
