// attrhost/commands/import.cpp - import: a settings file made from another program's INI file.
#include <vector>

#include "common/shown.h"
#include "file_names.h"
#include "outcome.h"
#include "unified_diff.h"

namespace attrhost {

namespace {

struct ImportAnswer final : Answer {
    std::string source, file, type;
    int32_t firstId;
    uint32_t nSections;

    void Render(std::ostream &out) const override {
        out << "imported " << ShownName(source) << " into " << ShownName(file) << ": " << nSections
            << (nSections == 1 ? " section" : " sections");
        if (nSections != 0)
            out << ", @id " << firstId << " to " << firstId + static_cast<int64_t>(nSections) - 1
                << ", @type " << hostlib::Shown(type);
        out << "\n";
    }
    json ToJson() const override {
        return {{"source", source},
                {"file", file},
                {"sections", nSections},
                {"firstId", firstId},
                {"type", type}};
    }
};

void HOSTLIB_CALL Collect(void *pContext, const settingsfile_error *pProblem) {
    static_cast<std::vector<settingsfile_error> *>(pContext)->push_back(*pProblem);
}

std::string Exists(const std::string &path) {
    return ShownName(path) + " is there already: not replaced (--replace replaces it)";
}

} // namespace

// Every problem of the source is told at once and nothing is written; else the new file is
// saved as any save is, or only shown as a patch by a dry run.
Outcome Import(const FileJob &job, const Command &command) {
    if (job.path == "-")
        throw Failure("a writing command needs a FILE, not standard input");
    const std::string &source = command.param;
    const std::string type = command.type.empty() ? "Text" : command.type;
    std::vector<settingsfile_error> problems;
    settingsfile *pMade = nullptr;
    settingsfile_error error{};
    if (settingsfile_import(source.c_str(), type.c_str(), command.nFirstId, Collect, &problems,
                            &pMade, &error) != SETTINGSFILE_OK) {
        if (problems.empty())
            throw FailureOf(error, source);
        Failure failure = FailureOf(problems.front(), source);
        failure.problems = std::move(problems);
        throw failure;
    }
    std::unique_ptr<settingsfile, void (*)(settingsfile *)> made(
        pMade, [](settingsfile *pFile) { settingsfile_close(pFile); });
    auto imported = std::make_unique<ImportAnswer>();
    imported->source = source;
    imported->file = job.path;
    imported->type = type;
    imported->firstId = command.nFirstId;
    imported->nSections = settingsfile_count(pMade);
    Outcome outcome;
    outcome.bChanged = true;
    if (job.bDryRun) {
        // What the file holds now, as it is: it need not be a settings file to be replaced.
        std::string before;
        if (!Missing(job.path)) {
            if (!command.bReplace)
                throw Failure{Exists(job.path), job.path};
            std::string why;
            if (!ReadWholeFile(job.path, before, &why))
                throw Failure{ShownName(job.path) + ": cannot read: " + why, job.path};
        }
        size_t nBytes = 0;
        settingsfile_render(pMade, nullptr, 0, &nBytes, nullptr);
        std::string after(nBytes, '\0');
        if (settingsfile_render(pMade, &after[0], after.size(), &nBytes, &error) != SETTINGSFILE_OK)
            throw FailureOf(error, job.path);
        outcome.diff = UnifiedDiff(ShownName(job.path), before, after);
    } else if (int32_t status = settingsfile_save_as(pMade, job.path.c_str(),
                                                     command.bReplace ? SETTINGSFILE_REPLACE : 0,
                                                     job.nWaitMilliseconds, &error)) {
        if (status == SETTINGSFILE_E_EXISTS && !command.bReplace)
            throw Failure{Exists(job.path), job.path};
        throw FailureOf(error, job.path);
    }
    outcome.answer = std::move(imported);
    return outcome;
}

} // namespace attrhost
