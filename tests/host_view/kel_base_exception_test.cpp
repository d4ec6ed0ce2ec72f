// host_view/kel_base_exception_test.cpp - the exported exception base, used by a host.
#include "attrplug/kel_base_exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace attrplug_test {
namespace {

// A host's exception: a text of its own and a flag its destructor sets.
class HostError : public CKelBaseException {
public:
    // At most 31 characters are copied. The array is zeroed before the constructor's body runs, so
    // its last byte stays NUL even for a longer text.
    HostError(const char *pszText, bool *pbDestroyed) : m_pbDestroyed(pbDestroyed) {
        std::strncpy(m_text, pszText, sizeof m_text - 1);
    }
    ~HostError() override {
        if (m_pbDestroyed != nullptr)
            *m_pbDestroyed = true;
    }
    char *GetText() override { return m_text; }

    char m_text[32] = {};
    bool *m_pbDestroyed;
};

// Comparing char pointers compares addresses, so the operator has to return the derived object's
// own buffer and not a copy, also when called through the base.
TEST(KelBaseExceptionTest, DereferencingYieldsTheVeryTextOfTheDerivedClass) {
    HostError error("disk full", nullptr);
    CKelBaseException &base = error;
    EXPECT_EQ(*error, error.m_text);
    EXPECT_EQ(*base, error.m_text);
}

// The base's assignment does not reach members of the derived class, so both texts stay as they
// were.
TEST(KelBaseExceptionTest, AssignmentThroughTheBaseChangesNeither) {
    HostError left("left", nullptr);
    HostError right("right", nullptr);
    CKelBaseException &leftBase = left;
    const CKelBaseException &rightBase = right;
    CKelBaseException &result = (leftBase = rightBase);
    EXPECT_EQ(&result, &leftBase);
    EXPECT_STREQ(left.m_text, "left");
    EXPECT_STREQ(right.m_text, "right");
}

// This works only with a virtual destructor in the base; the flag shows that the derived one ran.
TEST(KelBaseExceptionTest, DeletionThroughTheBaseRunsTheDerivedDestructor) {
    bool bDestroyed = false;
    CKelBaseException *pError = new HostError("gone", &bDestroyed);
    delete pError;
    EXPECT_TRUE(bDestroyed);
}

TEST(KelBaseExceptionTest, AHostCatchesADerivedObjectAsTheBase) {
    bool bDestroyed = false;
    try {
        throw HostError("thrown", &bDestroyed);
    } catch (CKelBaseException &e) {
        // Catching by reference keeps the derived object whole, so its GetText supplies the text.
        EXPECT_STREQ(*e, "thrown");
    } catch (...) {
        ADD_FAILURE() << "not caught as the base";
    }
    EXPECT_TRUE(bDestroyed);
}

} // namespace
} // namespace attrplug_test
