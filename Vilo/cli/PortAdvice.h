// SPDX-License-Identifier: GPL-3.0-or-later
// What to do when a port does not open: told on standard error after the error-log line.
#pragma once

#include <cstdint>
#include <string>

namespace vilo::cli {

// The advice for a failed open of the port "COMn" with the library's code (-4 missing,
// -5 in use, -6 unavailable), or nothing for other codes: the ports there are for a missing
// one, the program that holds a busy one where /proc tells, the dialout group for a port
// the user may not open.
std::string PortAdvice(const std::string &portName, std::int32_t code);

}  // namespace vilo::cli
