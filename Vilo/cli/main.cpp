// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli: the console front end over the program's operations, for scripts and for
// machines without a display. Each command adds itself to the command line from its own file.
#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/Poll.h"
#include "cli/Ports.h"

int main(int argc, char **argv) {
    using namespace vilo::cli;
    CommandLine line;
    AddSearchCommand(line);
    AddCheckCommand(line);
    AddReadCommand(line);
    AddWriteCommand(line);
    AddSetLinkCommand(line);
    AddScanCommand(line);
    AddReportCommand(line);
    AddPollCommand(line);
    AddPortsCommand(line);
    return line.Run(argc, argv);
}
