// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-C (SIGINT) and SIGTERM on the console: taken by the main thread in its own time, so that
// what runs is asked to stop and ends in order, with its port closed. A process killed while
// it holds a port would leave the line's exclusive mode set, and the next opener who is not
// root would be refused.
#pragma once

#include <signal.h>

namespace vilo::cli {

// Holds SIGINT and SIGTERM back from every thread started while it lives (they inherit the
// mask) and from the main thread, which takes them with Wait.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;

    // Waits a little (50 ms) for one of them; the signal that came, or 0.
    int Wait();

private:
    sigset_t set_{}, previous_{};
};

// The exit status of a command that a signal stopped: 128 + the signal's number, as a shell
// shows a program that the signal ended.
constexpr int InterruptedStatus(int signal) { return 128 + signal; }

}  // namespace vilo::cli
