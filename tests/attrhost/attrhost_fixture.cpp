// attrhost/attrhost_fixture.cpp - the demo host run as a user runs it, on a copy of the
// example in a folder of the test's own.
#include "attrhost_fixture.h"

#include "support/scratch_files.h"

namespace attrhost_test {

// Each test gets a fresh scratch folder, with the example copied to work/parameters.ini. Run
// starts the program with its standard streams redirected to files in the root, beside work. A
// test can therefore list work and see just what the program left there.
void AttrhostFixture::SetUp() {
    m_program = BuiltProgram();
    m_root = MakeScratchFolder("attrhost_test");
    ASSERT_FALSE(m_root.empty());
    m_dir = m_root + kPathSeparator + "work";
    ASSERT_TRUE(MakeFolder(m_dir));
    m_file = m_dir + kPathSeparator + "parameters.ini";
    m_example = ReadAll(ExamplePath());
    ASSERT_FALSE(m_example.empty());
    WriteAll(m_file, m_example);
}

void AttrhostFixture::TearDown() {
    MakeRemovable(m_dir);
    RemoveTree(m_root);
}

Result AttrhostFixture::Run(std::vector<std::string> args, const std::string &input,
                            uint64_t nFileLimit, const std::string &outPath) {
    // args is the function's own copy, so an argument that is exactly FILE is replaced here
    // without changing the caller's list.
    for (std::string &arg : args) {
        if (arg == "FILE")
            arg = m_file;
    }
    const std::string inPath = m_root + kPathSeparator + "stdin";
    const std::string ownOutPath = m_root + kPathSeparator + "stdout";
    const std::string errPath = m_root + kPathSeparator + "stderr";
    WriteAll(inPath, input);
    Result result = RunProgram(m_program, args, m_workingFolder, inPath,
                               outPath.empty() ? ownOutPath : outPath, errPath, nFileLimit);
    result.out = outPath.empty() ? ReadAll(ownOutPath) : "";
    result.err = ReadAll(errPath);
    return result;
}

} // namespace attrhost_test
