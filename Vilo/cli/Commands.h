// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of vilo-cli that talk to a transmitter, each from a file of its own; poll and
// ports have their headers.
#pragma once

#include "cli/CommandLine.h"

namespace vilo::cli {

void AddSearchCommand(CommandLine &line);   // Search.cpp
void AddCheckCommand(CommandLine &line);    // Check.cpp
void AddReadCommand(CommandLine &line);     // Read.cpp
void AddWriteCommand(CommandLine &line);    // Write.cpp
void AddSetLinkCommand(CommandLine &line);  // SetLink.cpp
void AddScanCommand(CommandLine &line);     // Scan.cpp
void AddReportCommand(CommandLine &line);   // Report.cpp

}  // namespace vilo::cli
