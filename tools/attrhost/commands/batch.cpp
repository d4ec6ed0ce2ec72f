// attrhost/commands/batch.cpp - batch: writing commands from standard input, all or nothing.
#include <exception>
#include <vector>

#include "outcome.h"

namespace attrhost {

namespace {

struct BatchAnswer final : Answer {
    std::vector<Outcome> lines;

    void Render(std::ostream &out) const override {
        for (const Outcome &done : lines)
            done.answer->Render(out);
    }
    json ToJson() const override {
        json list = json::array();
        for (const Outcome &done : lines)
            list.push_back(done.answer->ToJson());
        return list;
    }
};

} // namespace

// Every line in order; the first that fails or changes nothing ends the batch, and nothing
// is saved.
Outcome Batch(Session &session, const Command &command) {
    Outcome outcome;
    auto batch = std::make_unique<BatchAnswer>();
    for (const Command &each : command.lines) {
        const std::string where = "standard input line " + std::to_string(each.nLine) + ": ";
        Outcome done;
        try {
            done = each.pGrammar->handler(session, each);
        } catch (const Failure &failure) {
            Failure wrapped(where + failure.message + "; nothing saved", failure.file,
                            failure.nLine);
            wrapped.problems = failure.problems;
            throw wrapped;
        } catch (const std::exception &e) {
            throw Failure{where + e.what() + "; nothing saved"};
        }
        if (done.status != kExitOk)
            throw Failure{where + each.name + " did not change the file (exit status " +
                          std::to_string(done.status) + "); nothing saved"};
        outcome.bChanged = outcome.bChanged || done.bChanged;
        batch->lines.push_back(std::move(done));
    }
    outcome.answer = std::move(batch);
    return outcome;
}

} // namespace attrhost
