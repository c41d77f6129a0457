// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Signals.h"

#include <pthread.h>

#include <ctime>

namespace vilo::cli {
namespace {

// How long the main thread waits for a signal before it looks at the work again.
constexpr long kSignalWaitNs = 50'000'000;

}  // namespace

HeldSignals::HeldSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int HeldSignals::Wait() {
    const timespec wait{0, kSignalWaitNs};
    const int signal = sigtimedwait(&set_, nullptr, &wait);
    return signal == SIGINT || signal == SIGTERM ? signal : 0;
}

}  // namespace vilo::cli
