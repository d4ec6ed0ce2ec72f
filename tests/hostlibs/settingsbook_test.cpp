// hostlibs/settingsbook_test.cpp - our settings sections: keys, lifetimes, statuses.
#include <gtest/gtest.h>

#include <string>

#include "settingsbook/settingsbook_control.h"

namespace {

class SettingsbookTest : public ::testing::Test {
protected:
    void SetUp() override { m_hSection = settingsbook_create_section(); }
    void TearDown() override { settingsbook_remove_section(m_hSection); }
    uint32_t m_hSection = 0;
};

TEST_F(SettingsbookTest, KeysMatchInAnyCaseAndKeepTheirFirstSpelling) {
    ASSERT_NE(m_hSection, 0u);
    EXPECT_EQ(settingsbook_set_attrib(m_hSection, "CurrentValue", "a"), SETTINGSBOOK_OK);
    EXPECT_EQ(settingsbook_set_attrib(m_hSection, "CURRENTVALUE", "b"), SETTINGSBOOK_OK);
    EXPECT_STREQ(settingsbook_get_attrib(m_hSection, "currentvalue"), "b");
    ASSERT_EQ(settingsbook_attrib_count(m_hSection), 1u);
    const char *pszKey;
    const char *pszValue;
    ASSERT_EQ(settingsbook_attrib_at(m_hSection, 0, &pszKey, &pszValue), SETTINGSBOOK_OK);
    EXPECT_STREQ(pszKey, "CurrentValue");
    EXPECT_EQ(settingsbook_attrib_at(m_hSection, 1, &pszKey, &pszValue), SETTINGSBOOK_E_RANGE);
    EXPECT_EQ(settingsbook_get_attrib(m_hSection, "CurrentValu"), nullptr);
}

TEST_F(SettingsbookTest, AValueStaysValidUntilItsAttributeIsSetAgain) {
    settingsbook_set_attrib(m_hSection, "A", "first");
    const char *pszA = settingsbook_get_attrib(m_hSection, "A");
    for (int i = 0; i < 100; ++i)
        settingsbook_set_attrib(m_hSection, ("K" + std::to_string(i)).c_str(), "x");
    EXPECT_STREQ(pszA, "first");
    EXPECT_EQ(settingsbook_get_attrib(m_hSection, "a"), pszA);
}

TEST_F(SettingsbookTest, StatusesOfAWrite) {
    EXPECT_EQ(settingsbook_set_attrib(m_hSection, nullptr, "v"), SETTINGSBOOK_E_ARGUMENT);
    EXPECT_EQ(settingsbook_set_attrib(m_hSection, "k", nullptr), SETTINGSBOOK_E_ARGUMENT);
    EXPECT_EQ(settingsbook_set_attrib(0, "k", "v"), SETTINGSBOOK_E_NO_SECTION);
    EXPECT_EQ(settingsbook_set_attrib(m_hSection + 1000, "k", "v"), SETTINGSBOOK_E_NO_SECTION);
    settingsbook_fail_next_set(42);
    EXPECT_EQ(settingsbook_set_attrib(m_hSection, "k", "v"), 42);
    EXPECT_EQ(settingsbook_get_attrib(m_hSection, "k"), nullptr) << "a failed write stores nothing";
    EXPECT_EQ(settingsbook_set_attrib(m_hSection, "k", "v"), SETTINGSBOOK_OK);
}

TEST_F(SettingsbookTest, HandlesAreNeverZeroNorReused) {
    uint32_t hOther = settingsbook_create_section();
    EXPECT_NE(hOther, 0u);
    EXPECT_NE(hOther, m_hSection);
    settingsbook_set_attrib(hOther, "k", "v");
    EXPECT_EQ(settingsbook_remove_section(hOther), SETTINGSBOOK_OK);
    EXPECT_EQ(settingsbook_get_attrib(hOther, "k"), nullptr);
    EXPECT_EQ(settingsbook_remove_section(hOther), SETTINGSBOOK_E_NO_SECTION);
    uint32_t hNew = settingsbook_create_section();
    EXPECT_NE(hNew, hOther);
    settingsbook_remove_section(hNew);
    EXPECT_EQ(settingsbook_get_attrib(0, "k"), nullptr);
}

} // namespace
