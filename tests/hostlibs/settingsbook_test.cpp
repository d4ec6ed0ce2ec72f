// hostlibs/settingsbook_test.cpp - our settings sections: keys, lifetimes, statuses.
#include <gtest/gtest.h>

#include <string>

#include "settingsbook/settingsbook_control.h"

namespace {

// Exercises settings sections through their integer handles: writing, lookup by key, access by
// position, removal and the choice of new handles. Each test gets a fresh section from SetUp,
// which TearDown removes, so a test removes only the further sections it creates. The counter
// behind the handles is shared by all sections, so the test that moves it puts it back.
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
    // Positions run from 0 to count - 1, so with one attribute 1 is already out of range.
    EXPECT_EQ(settingsbook_attrib_at(m_hSection, 1, &pszKey, &pszValue), SETTINGSBOOK_E_RANGE);
    // A key that is only the beginning of a stored one does not match.
    EXPECT_EQ(settingsbook_get_attrib(m_hSection, "CurrentValu"), nullptr);
}

// A section of a few keys reads them in turn, a large one finds them through its index, which
// grows as keys come: every key must stay found, in any case, at its first position, through
// each of those growths, and keys that differ only past a common beginning stay apart.
TEST_F(SettingsbookTest, ALargeSectionFindsEveryKeyAsItGrows) {
    const uint32_t kKeys = 5000;
    for (uint32_t i = 0; i < kKeys; ++i) {
        std::string key = "Key" + std::to_string(i);
        ASSERT_EQ(settingsbook_set_attrib(m_hSection, key.c_str(), "first"), SETTINGSBOOK_OK);
        // The oldest key is looked up after each insertion, so an index growth that loses it is
        // caught at the key that set it off.
        ASSERT_STREQ(settingsbook_get_attrib(m_hSection, "KEY0"), "first") << "after " << key;
    }
    // Every third key (0, 3, up to 4998) is written again in capitals, with that spelling as its
    // value, so the final pass can tell a replaced value from an untouched one.
    for (uint32_t i = 0; i < kKeys; i += 3) {
        std::string upper = "KEY" + std::to_string(i);
        ASSERT_EQ(settingsbook_set_attrib(m_hSection, upper.c_str(), upper.c_str()),
                  SETTINGSBOOK_OK);
    }
    ASSERT_EQ(settingsbook_attrib_count(m_hSection), kKeys) << "a key set again is no new one";
    for (uint32_t i = 0; i < kKeys; ++i) {
        std::string key = "key" + std::to_string(i);
        const char *pszValue = settingsbook_get_attrib(m_hSection, key.c_str());
        ASSERT_NE(pszValue, nullptr) << key;
        // Key 3 must read "KEY3" and key 4 still "first". The std::string operand makes this a
        // comparison of text, not of addresses.
        EXPECT_EQ(pszValue, i % 3 == 0 ? "KEY" + std::to_string(i) : "first") << key;
        const char *pszKey = nullptr;
        const char *pszAt = nullptr;
        ASSERT_EQ(settingsbook_attrib_at(m_hSection, i, &pszKey, &pszAt), SETTINGSBOOK_OK);
        EXPECT_EQ(pszKey, "Key" + std::to_string(i)) << "the first spelling, in first order";
        // This compares addresses: lookup by key and access by position must return the same
        // stored string.
        EXPECT_EQ(pszAt, pszValue);
    }
    // Near misses: the common beginning alone, the number one past the last key, an extra zero, a
    // trailing space and the empty key.
    for (const char *pszAbsent : {"Key", "Key5000", "Key00", "Key1 ", ""})
        EXPECT_EQ(settingsbook_get_attrib(m_hSection, pszAbsent), nullptr) << pszAbsent;
}

TEST_F(SettingsbookTest, AValueStaysValidUntilItsAttributeIsSetAgain) {
    settingsbook_set_attrib(m_hSection, "A", "first");
    const char *pszA = settingsbook_get_attrib(m_hSection, "A");
    // A hundred more keys make the section grow while pszA is held; the growth must not move or
    // release the string.
    for (int i = 0; i < 100; ++i)
        settingsbook_set_attrib(m_hSection, ("K" + std::to_string(i)).c_str(), "x");
    EXPECT_STREQ(pszA, "first");
    // Pointer equality, so the value has stayed in place rather than merely kept its text.
    EXPECT_EQ(settingsbook_get_attrib(m_hSection, "a"), pszA);
}

TEST_F(SettingsbookTest, StatusesOfAWrite) {
    EXPECT_EQ(settingsbook_set_attrib(m_hSection, nullptr, "v"), SETTINGSBOOK_E_ARGUMENT);
    EXPECT_EQ(settingsbook_set_attrib(m_hSection, "k", nullptr), SETTINGSBOOK_E_ARGUMENT);
    EXPECT_EQ(settingsbook_set_attrib(0, "k", "v"), SETTINGSBOOK_E_NO_SECTION);
    EXPECT_EQ(settingsbook_set_attrib(m_hSection + 1000, "k", "v"), SETTINGSBOOK_E_NO_SECTION);
    // The forced status comes back unchanged from the next write and is used up by it, so the same
    // write then succeeds.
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
    // A read has no status to return, so a removed section looks the same as a missing key; only
    // the second removal tells them apart.
    EXPECT_EQ(settingsbook_get_attrib(hOther, "k"), nullptr);
    EXPECT_EQ(settingsbook_remove_section(hOther), SETTINGSBOOK_E_NO_SECTION);
    uint32_t hNew = settingsbook_create_section();
    EXPECT_NE(hNew, hOther);
    settingsbook_remove_section(hNew);
    EXPECT_EQ(settingsbook_get_attrib(0, "k"), nullptr);
}

TEST_F(SettingsbookTest, AttribAtRefusesANullResultPointer) {
    settingsbook_set_attrib(m_hSection, "k", "v");
    const char *psz = nullptr;
    EXPECT_EQ(settingsbook_attrib_at(m_hSection, 0, nullptr, &psz), SETTINGSBOOK_E_ARGUMENT);
    EXPECT_EQ(settingsbook_attrib_at(m_hSection, 0, &psz, nullptr), SETTINGSBOOK_E_ARGUMENT);
    // A refused call leaves the other result pointer unwritten, even though position 0 exists.
    EXPECT_EQ(psz, nullptr);
}

// After 2^32 creations the handle counter wraps: 0 is never handed out, nor
// the handle of a section still alive; a removed section's handle may come again.
TEST_F(SettingsbookTest, TheHandleCounterWrapsPastZeroAndLiveHandles) {
    uint32_t hResume = settingsbook_create_section(); // where the counter stands
    settingsbook_remove_section(hResume);
    // The next creation starts one above the value set here, so the two sections get 4294967294
    // and 4294967295, the last handles before the wrap.
    settingsbook_set_last_handle(UINT32_MAX - 2);
    uint32_t hHigh = settingsbook_create_section();
    uint32_t hTop = settingsbook_create_section();
    EXPECT_EQ(hHigh, UINT32_MAX - 1);
    EXPECT_EQ(hTop, UINT32_MAX);
    settingsbook_set_attrib(hHigh, "k", "high");

    // Winding back puts the counter just below two live handles. The next creation must pass both,
    // then 0, then the fixture's section if it is in the way.
    settingsbook_set_last_handle(UINT32_MAX - 2);
    uint32_t hWrapped = settingsbook_create_section();
    EXPECT_NE(hWrapped, 0u);
    EXPECT_NE(hWrapped, hHigh);
    EXPECT_NE(hWrapped, hTop);
    EXPECT_NE(hWrapped, m_hSection);
    EXPECT_EQ(settingsbook_set_attrib(hWrapped, "k", "wrapped"), SETTINGSBOOK_OK);
    EXPECT_STREQ(settingsbook_get_attrib(hHigh, "k"), "high") << "the live section is untouched";

    // With hTop removed and hHigh still alive, the search from the same start passes 4294967294
    // and stops at 4294967295.
    settingsbook_remove_section(hTop);
    settingsbook_set_last_handle(UINT32_MAX - 2);
    uint32_t hAgain = settingsbook_create_section();
    EXPECT_EQ(hAgain, UINT32_MAX) << "skips the live one, takes the removed one's handle";
    EXPECT_EQ(settingsbook_get_attrib(hAgain, "k"), nullptr) << "a new section is empty";

    for (uint32_t hSection : {hHigh, hWrapped, hAgain})
        EXPECT_EQ(settingsbook_remove_section(hSection), SETTINGSBOOK_OK);
    // Lets later creations go on from where the counter stood before the test instead of from the
    // top of the range.
    settingsbook_set_last_handle(hResume);
}

} // namespace
