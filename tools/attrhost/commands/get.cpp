// attrhost/commands/get.cpp - get: one key as GetAttrib answers it.
#include <cstring>

#include "common/ascii_case.h"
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

bool Is(const std::string &key, const char *pszName) {
    return hostlib::SameIgnoringCase(key.data(), key.size(), pszName, std::strlen(pszName));
}

// Why GetAttrib gave null: "attrs" lists what the section holds, which is not what the object
// answers.
std::string WhyNoText(const std::string &key) {
    // The object reads the section's Scope once, when it is made, and keeps it for no answer.
    if (Is(key, "Scope"))
        return "the object reads Scope from its section when it is made, but GetAttrib "
               "answers only its thirteen keys and Scope is not one of them (attrs shows the "
               "section's Scope)";
    // Told from the thirteen keys alone, which hold the advertised ones: asking the plug-in
    // for its list would be one more call for the host to see.
    if (!KnowsKey(key, nullptr))
        return "GetAttrib answers only the object's thirteen keys (see keys and show), and this "
               "is not one of them (attrs shows what the section holds)";
    if (SelectsValueBuffer(key) && !Is(key, "value"))
        return "GetAttrib gives the value buffer only under its whole name, \"value\"";
    return "neither the section nor the object holds a text for it";
}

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
        outcome.note = "[" + std::string(pszName) + "] gives no text for " +
                       ShownName(command.key) + ": " + WhyNoText(command.key);
    }
    return outcome;
}

} // namespace attrhost
