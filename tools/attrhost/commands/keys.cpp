// attrhost/commands/keys.cpp - keys: the attribute keys the plug-in advertises.
#include <sstream>
#include <vector>

#include "outcome.h"

namespace attrhost {

namespace {

struct KeysAnswer final : Answer {
    std::vector<std::string> keys;

    void Render(std::ostream &out) const override {
        for (const std::string &key : keys)
            out << key << "\n";
    }
    json ToJson() const override { return keys; }
};

} // namespace

Outcome Keys(Session &session, const Command &) {
    auto keys = std::make_unique<KeysAnswer>();
    std::stringstream list(session.plugin.KeyList());
    std::string key;
    while (std::getline(list, key, ','))
        keys->keys.push_back(key);
    Outcome outcome;
    outcome.answer = std::move(keys);
    return outcome;
}

} // namespace attrhost
