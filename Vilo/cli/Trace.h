// SPDX-License-Identifier: GPL-3.0-or-later
// --trace: every request and answer on the command's ports, one line each on standard error as
// it happens, in the traffic monitor's form (time, port, rate, direction, bytes, checksum
// verdict, code and its text).
#pragma once

#include "comm/Traffic.h"

namespace CLI {
class App;
}

namespace vilo::cli {

// --trace on the program's command line (and, falling through, after any command's name).
void AddTraceOption(CLI::App &app, bool &trace);

class ConsoleTrace {
public:
    ConsoleTrace();
    ConsoleTrace(const ConsoleTrace &) = delete;
    ConsoleTrace &operator=(const ConsoleTrace &) = delete;

private:
    // The lines are written as the transfers come; the monitor keeps only the last few.
    static constexpr std::size_t kKept = 64;
    TrafficMonitor monitor_{kKept};
    TrafficTap tap_{monitor_};
};

}  // namespace vilo::cli
