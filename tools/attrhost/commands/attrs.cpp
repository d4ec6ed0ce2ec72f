// attrhost/commands/attrs.cpp - attrs: the section's attributes as the host reads them.
#include <vector>

#include "outcome.h"
#include "settingsbook/settingsbook_control.h"

namespace attrhost {

namespace {

struct SectionAttribute {
    std::string key;
    Text text;
};

struct AttrsAnswer final : Answer {
    std::string name;
    std::vector<SectionAttribute> attributes;

    void Render(std::ostream &out) const override {
        std::vector<std::vector<std::string>> rows = {{"key", "value"}};
        for (const SectionAttribute &attribute : attributes)
            rows.push_back({attribute.key, ShownText(attribute.text)});
        PrintTable(rows, out);
    }

    json ToJson() const override {
        json list = json::array();
        for (const SectionAttribute &attribute : attributes)
            list.push_back(WithText({{"key", attribute.key}}, attribute.text));
        return {{"name", name}, {"attributes", std::move(list)}};
    }
};

} // namespace

// Every attribute in the order first written, which is file order for what the file held.
Outcome Attrs(Session &session, const Command &command) {
    size_t index = session.Find(command.param);
    const settingsfile_param &param = session.host.Param(index);
    bool bHide = !command.bReveal && session.host.IsEncrypted(index);
    auto attrs = std::make_unique<AttrsAnswer>();
    attrs->name = param.pszName;
    uint32_t nCount = settingsbook_attrib_count(param.hSection);
    for (uint32_t i = 0; i < nCount; ++i) {
        const char *pszKey = nullptr;
        const char *pszValue = nullptr;
        if (settingsbook_attrib_at(param.hSection, i, &pszKey, &pszValue) != SETTINGSBOOK_OK)
            continue;
        bool bHidden = bHide && CarriesValue(pszKey);
        attrs->attributes.push_back({pszKey, TextFrom(pszValue, -1, bHidden)});
    }
    Outcome outcome;
    outcome.answer = std::move(attrs);
    return outcome;
}

} // namespace attrhost
