// attrhost/commands/get.cpp - get: one key as GetAttrib answers it.
#include "outcome.h"

namespace attrhost {

namespace {

struct GetAnswer final : Answer {
    std::string name, key;
    Text text;

    void Render(std::ostream &out) const override {
        if (text.bPresent)
            out << text.value << "\n";
    }
    json ToJson() const override { return WithText({{"name", name}, {"key", key}}, text); }
};

} // namespace

Outcome Get(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    int32_t nLength = -1;
    const char *pszText = session.host.Object(index).GetAttrib(command.key.c_str(), &nLength);
    // Only the value buffer's read stores a length; other texts run to their NUL.
    const char *pszName = session.host.Param(index).pszName;
    auto got = std::make_unique<GetAnswer>();
    got->name = pszName;
    got->key = command.key;
    got->text = TextFrom(pszText, nLength, false);
    Outcome outcome;
    outcome.answer = std::move(got);
    if (pszText == nullptr) {
        outcome.status = kExitNo;
        outcome.note = "[" + std::string(pszName) + "] gives no text for " + ShownName(command.key);
    }
    return outcome;
}

} // namespace attrhost
