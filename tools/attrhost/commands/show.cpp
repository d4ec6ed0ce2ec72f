// attrhost/commands/show.cpp - show: the keys an object answers and where each answer came
// from, then its value; of one parameter or of all.
#include <algorithm>
#include <iterator>
#include <vector>

#include "commands/summary.h"

namespace attrhost {

namespace {

struct ShownAttribute {
    std::string key;
    const char *pszFrom; // null when the object gave no text
    Text text;
};

// One parameter.
struct Shown {
    Summary summary;
    bool bLoadedAtCreation;
    bool bValuesHidden;
    std::vector<ShownAttribute> attributes;
    Text value;

    // In one write, the table laid out as PrintTable lays one out (each column as wide as its
    // widest cell and two blanks, the last not padded) but with no copy of its cells: show
    // --all renders every parameter of a large file, and a table of many short pieces would
    // cost an allocation, and the stream a call, for each.
    void Render(std::ostream &out) const {
        std::string text =
            "[" + summary.name + "]  id " + std::to_string(summary.id) + ", type " +
            ShownType(summary) + ", mode " + std::to_string(summary.mode) +
            (bLoadedAtCreation ? " (value loaded at creation)" : "") +
            (summary.bQueue ? ", queue" : ", no queue") +
            (bValuesHidden ? ", encrypted: its values are hidden (--reveal shows them)" : "") +
            "\n";
        const std::string kKey = "key", kValue = "value";
        std::vector<std::string> values;
        values.reserve(attributes.size());
        size_t nKey = kKey.size(), nValue = kValue.size();
        for (const ShownAttribute &attribute : attributes) {
            values.push_back(ShownText(attribute.text));
            nKey = std::max(nKey, attribute.key.size());
            nValue = std::max(nValue, values.back().size());
        }
        text.reserve(text.size() + (attributes.size() + 2) * (nKey + nValue + 16));
        auto row = [&](const std::string &key, const std::string &value, const char *pszFrom) {
            text += key;
            text.append(nKey + 2 - key.size(), ' ');
            text += value;
            text.append(nValue + 2 - value.size(), ' ');
            text += pszFrom;
            text += '\n';
        };
        row(kKey, kValue, "from");
        for (size_t i = 0; i < attributes.size(); ++i)
            row(attributes[i].key, values[i],
                attributes[i].pszFrom != nullptr ? attributes[i].pszFrom : "-");
        text += "GetValue: " + ShownText(value, "(empty)") + " (length " +
                std::to_string(value.nLength) + ")\n";
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    json ToJson() const {
        json list = json::array();
        for (const ShownAttribute &attribute : attributes)
            list.push_back(WithText(
                {{"key", attribute.key},
                 {"from", attribute.pszFrom != nullptr ? json(attribute.pszFrom) : json(nullptr)}},
                attribute.text));
        json result = attrhost::ToJson(summary);
        result["loadedAtCreation"] = bLoadedAtCreation;
        result["valuesHidden"] = bValuesHidden;
        result["attributes"] = std::move(list);
        result["getValue"] = TextJson(value);
        return result;
    }
};

struct ShowAnswer final : Answer {
    Shown shown;

    void Render(std::ostream &out) const override { shown.Render(out); }
    json ToJson() const override { return shown.ToJson(); }
};

Shown ShowOne(Session &session, size_t index, bool bReveal) {
    Customization &object = session.host.Object(index);
    bool bHide = !bReveal && session.host.IsEncrypted(index);
    // PeekValue never loads: it tells whether the value was loaded at creation.
    char *pszPeek = nullptr;
    int32_t nPeek = 0;
    object.PeekValue(&pszPeek, &nPeek);

    Shown shown;
    shown.attributes.reserve(std::size(kAnsweredKeys));
    for (const char *pszKey : kAnsweredKeys) {
        Reading reading = session.host.Read(index, pszKey);
        bool bHidden = bHide && reading.pszText != nullptr && CarriesValue(pszKey);
        shown.attributes.push_back(
            {reading.key, reading.pszText != nullptr ? SourceName(reading.source) : nullptr,
             TextFrom(reading.pszText, reading.nLength, bHidden)});
    }
    char *pszValue = nullptr;
    int32_t nLength = 0;
    object.GetValue(&pszValue, &nLength);
    shown.summary = SummaryOf(session, index);
    shown.bLoadedAtCreation = pszPeek != nullptr;
    shown.bValuesHidden = bHide;
    shown.value = TextFrom(pszValue, nLength, bHide && pszValue != nullptr);
    return shown;
}

} // namespace

Outcome Show(Session &session, const Command &command) {
    Outcome outcome;
    if (!command.bAll) {
        auto one = std::make_unique<ShowAnswer>();
        one->shown = ShowOne(session, session.Find(command.param), command.bReveal);
        outcome.answer = std::move(one);
        return outcome;
    }
    // Each parameter has a table of its own, so each is printed whole once its object is gone.
    Stream &stream = session.stream;
    for (size_t i = 0; i < session.host.Count(); ++i) {
        Shown shown = ShowOne(session, i, command.bReveal);
        session.host.Done(i);
        if (std::ostream *pText = stream.Text()) {
            if (i > 0)
                *pText << "\n";
            shown.Render(*pText);
        }
        if (stream.Json())
            stream.Item(shown.ToJson());
    }
    outcome.held = stream.End();
    return outcome;
}

} // namespace attrhost
