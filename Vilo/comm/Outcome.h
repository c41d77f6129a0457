// SPDX-License-Identifier: GPL-3.0-or-later
// How a device operation ended, so that a front end never has to read it from a displayed text.
#pragma once

#include <cstdint>
#include <functional>

#include "devlink.h"

namespace vilo {

enum class Ending {
    Done,      // the operation did what it was asked (the search found a device, the link answered)
    Failed,    // a port or exchange step failed: code says which
    Refused,   // not started because another exchange runs (a measurement, a search)
    Declined,  // the user answered No to its question
    NotFound,  // the search found no transmitter, or none answered the link check
    Stopped,   // stopped by the user or by the program's shutdown before it ended
    // An address change not written: another device answers at the new address and rate.
    SettingTaken,
    // An address change written, but the transmitter does not answer at its new address and
    // rate (code: a port failure met while looking for it, else EX_OK).
    Unverified,
};

struct Outcome {
    Ending ending = Ending::Done;
    std::int32_t code = EX_OK;  // the library's code of a failed step, else EX_OK

    bool Succeeded() const { return ending == Ending::Done; }
    static Outcome Failure(std::int32_t code) { return {Ending::Failed, code}; }
    // Done for EX_OK, else Failed with the code.
    static Outcome Of(std::int32_t code) { return code == EX_OK ? Outcome{} : Failure(code); }
    bool operator==(const Outcome &) const = default;
};

// Told how an operation started on a runner ended, on the runner's thread, after its last call
// to the screen.
using OnEnd = std::function<void(const Outcome &)>;

}  // namespace vilo
