// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Trace.h"

#include <iostream>

namespace vilo::cli {

ConsoleTrace::ConsoleTrace() {
    monitor_.SetListener([](const TrafficRecord &record) { std::cerr << TrafficLine(record) << "\n" << std::flush; });
}

}  // namespace vilo::cli
