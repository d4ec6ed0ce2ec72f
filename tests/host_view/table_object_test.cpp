// host_view/table_object_test.cpp - objects of the table types, as a host sees them.
#include <cstring>

#include "support/global_heap.h"
#include "support/ledger_test.h"
#include "support/plugin_fixture.h"

namespace attrplug_test {
namespace {

class TableObjectTest : public GlobalHeapLedger<PluginTest> {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // A DLL binds its own global operators at link time; the program's
        // replacements (support/global_heap) never see the plug-in's calls there.
        PluginTest::SetUp();
        GTEST_SKIP() << "the plug-in's global heap cannot be watched from the program on Windows";
#else
        GlobalHeapLedger::SetUp();
#endif
    }

    // The host calls of one object's creation and deletion.
    std::vector<std::string> LifeCycleCalls(uint32_t hSection, const char *pszType) {
        m_log.Clear();
        CParamExt *pObject = Create(hSection, pszType);
        EXPECT_NE(pObject, nullptr);
        Delete(pObject);
        return m_log.Calls();
    }
};

TEST_F(TableObjectTest, TableTypesCostTheHostNothingMore) {
    uint32_t hSection = MakeSection(kCachedAttribs);
    for (const char *pszType : {"Table", "Spreadsheet"}) {
        SCOPED_TRACE(pszType);
        // Another type name of the same length makes the very same host calls.
        std::string other(std::strlen(pszType), 'x');
        GlobalHeapResetCounts();
        std::vector<std::string> expected = LifeCycleCalls(hSection, other.c_str());
        EXPECT_EQ(GlobalHeapGetStats().object.nNews, 0u);
        EXPECT_EQ(LifeCycleCalls(hSection, pszType), expected);
        GlobalHeapStats heap = GlobalHeapGetStats();
        EXPECT_EQ(heap.object.nNews, 1u); // the queue's record
        EXPECT_EQ(heap.object.nDeletes, 1u);
        EXPECT_EQ(heap.object.pLastDeleted, heap.object.pLastNew);
        EXPECT_EQ(heap.array.nNews, 0u); // an empty queue has no map
    }
}

TEST_F(TableObjectTest, WithoutARecordTheObjectStillWorks) {
    uint32_t hSection = MakeSection(kCachedAttribs);
    GlobalHeapFailNth(1);
    CParamExt *pObject = Create(hSection, "Table");
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(GlobalHeapGetStats().object.nNews, 1u);
    EXPECT_STREQ(pObject->GetAttrib("Type", nullptr), "Table");
    EXPECT_STREQ(GetValue(pObject).pszText, "abc");
    Delete(pObject);
    EXPECT_EQ(GlobalHeapGetStats().object.nDeletes, 0u);
}

} // namespace
} // namespace attrplug_test
