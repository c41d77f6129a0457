// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli ports, and --port given as a device path: the COM names of this computer's serial
// ports as the library resolves them.
#pragma once

#include <string>

#include "cli/CommandLine.h"

namespace vilo::cli {

// "ports": lists every COM name with its device; "ports assign COMn DEVICE" and
// "ports remove COMn" change the user's port table. Exit status 0, 1 when the table or the
// device is not there, 2 for a wrong command line (thrown as UsageError).
void AddPortsCommand(CommandLine &line);

// The COM name of a --port value: "COMn" as it is, a device path by the name that reaches
// that device. Throws UsageError naming the ports there are when neither fits.
std::string PortName(const std::string &value);

// "serial ports here: COM1 (/dev/ttyS0), ..." or that there are none.
std::string PortsThereAre();

}  // namespace vilo::cli
