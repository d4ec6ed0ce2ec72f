// attrhost/outcome.cpp - what the commands work on.
#include "outcome.h"

namespace attrhost {

size_t Session::Find(const std::string &name) const {
    size_t index;
    if (!host.Find(name, &index))
        throw Failure{"no parameter [" + ShownName(name) + "] in " + ShownName(path)};
    return index;
}

} // namespace attrhost
