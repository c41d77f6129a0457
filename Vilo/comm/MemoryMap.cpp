// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/MemoryMap.h"

namespace vilo {

// A missing key gives "0" rather than failing. Callers such as StepProblem check whether the text
// is a byte number.
std::string MemoryMap::Cell(std::string_view key) const {
    const auto found = Map.find(key);
    return found == Map.end() ? "0" : found->second;
}

// The file's value comes first, then the kCmd1Keys default (a missing "U" gives "2"), then "0" for
// an unknown key.
std::string MemoryMap::Parameter(std::string_view key) const {
    if (const auto found = Cmd1Parameters.find(key); found != Cmd1Parameters.end()) return found->second;
    for (const auto &[name, fallback] : kCmd1Keys)
        if (name == key) return std::string(fallback);
    return "0";
}

}  // namespace vilo
