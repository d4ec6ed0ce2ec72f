// attrhost/commands/value.cpp - value: PeekValue, RefreshValue when asked, then GetValue.
#include <optional>

#include "outcome.h"

namespace attrhost {

namespace {

struct ValueAnswer final : Answer {
    std::string name;
    Text peek;
    std::optional<int> refresh; // with --refresh
    Text value;
    int status;

    void Render(std::ostream &out) const override {
        out << "PeekValue:       " << ShownText(peek, "(empty)") << "\n";
        if (refresh)
            out << "RefreshValue(1): " << *refresh << "\n";
        out << "GetValue:        " << ShownText(value, "(empty)") << " (length " << value.nLength
            << ", status " << status << ")\n";
    }

    json ToJson() const override {
        return {{"name", name},
                {"peekValue", TextJson(peek)},
                {"refreshValue", refresh ? json(*refresh) : json(nullptr)},
                {"getValue", TextJson(value)},
                {"status", status}};
    }
};

} // namespace

Outcome Value(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    Customization &object = session.host.Object(index);
    bool bHide = session.host.IsEncrypted(index) && !command.bReveal;
    auto value = std::make_unique<ValueAnswer>();
    value->name = session.host.Param(index).pszName;
    char *pszText = nullptr;
    int32_t nLength = 0;
    object.PeekValue(&pszText, &nLength);
    value->peek = TextFrom(pszText, nLength, bHide && pszText != nullptr);
    if (command.bRefresh)
        value->refresh = object.RefreshValue(1);
    value->status = object.GetValue(&pszText, &nLength);
    value->value = TextFrom(pszText, nLength, bHide && pszText != nullptr);
    Outcome outcome;
    outcome.answer = std::move(value);
    return outcome;
}

} // namespace attrhost
