// SPDX-License-Identifier: GPL-3.0-or-later
// The transmitter's record as JSON for scripts (read --json, search --json): the keys of the
// project file, with numbers as numbers and flags as true or false.
#pragma once

#include <string>

#include "comm/Devices.h"

namespace vilo::cli {

// One JSON object, indented, ending with a newline.
std::string DeviceJson(const TDevice &d);

}  // namespace vilo::cli
