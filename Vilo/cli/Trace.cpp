// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Trace.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace vilo::cli {

void AddTraceOption(CLI::App &app, bool &trace) {
    app.add_flag("--trace", trace,
                 "write every request and answer to standard error: time, port, rate, direction, the bytes "
                 "(<CR>, <LF>, \\xNN for control bytes), checksum verdict, code and its text");
}

// Each transfer is printed and flushed on standard error as it arrives, so a long run shows
// progress live. The monitor itself keeps only the last 64 records.
ConsoleTrace::ConsoleTrace() {
    monitor_.SetListener([](const TrafficRecord &record) { std::cerr << TrafficLine(record) << "\n" << std::flush; });
}

}  // namespace vilo::cli
