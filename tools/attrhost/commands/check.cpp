// attrhost/commands/check.cpp - check: every problem of a settings file, one a line.
#include <vector>

#include "outcome.h"

namespace attrhost {

namespace {

struct CheckAnswer final : Answer {
    std::string file; // as the messages name it
    std::vector<settingsfile_error> problems;

    void Render(std::ostream &out) const override {
        for (const settingsfile_error &problem : problems)
            out << problem.szMessage << "\n";
        if (problems.empty())
            out << ShownName(file) << ": no problems\n";
    }
    // Each problem as an error is under --json: its message, file and line.
    json ToJson() const override {
        json list = json::array();
        for (const settingsfile_error &problem : problems) {
            std::string message = problem.szMessage;
            std::string where =
                file + (problem.nLine != 0 ? ":" + std::to_string(problem.nLine) : "") + ": ";
            if (message.compare(0, where.size(), where) == 0)
                message.erase(0, where.size());
            list.push_back({{"message", message},
                            {"file", file},
                            {"line", problem.nLine != 0 ? json(problem.nLine) : json(nullptr)}});
        }
        return list;
    }
};

void HOSTLIB_CALL Collect(void *pContext, const settingsfile_error *pProblem) {
    static_cast<CheckAnswer *>(pContext)->problems.push_back(*pProblem);
}

} // namespace

// The problems are the answer, on standard output; a file that cannot be read is an error.
Outcome Check(const FileJob &job, const Command &) {
    auto checked = std::make_unique<CheckAnswer>();
    settingsfile_error error{};
    int32_t status;
    if (job.path == "-") {
        checked->file = "standard input";
        std::string text = ReadStandardInput();
        status = settingsfile_check_text(text.data(), text.size(), "standard input", Collect,
                                         checked.get(), &error);
    } else {
        checked->file = job.path;
        status = settingsfile_check(job.path.c_str(), Collect, checked.get(), &error);
    }
    if (status != SETTINGSFILE_OK && checked->problems.empty())
        throw FailureOf(error, checked->file);
    Outcome outcome;
    outcome.status = checked->problems.empty() ? kExitOk : kExitError;
    outcome.answer = std::move(checked);
    return outcome;
}

} // namespace attrhost
