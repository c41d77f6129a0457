// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands that talk to a transmitter share: the checks of the command line before
// anything is opened, the program with its memory map and device record, a run that Ctrl-C
// stops in order, and the exit status of an outcome.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/ConsoleView.h"
#include "cli/Options.h"
#include "project/Program.h"

namespace vilo::cli {

// Where a command's transmitter comes from.
enum class DeviceFrom {
    Search,             // none yet: the command looks for it
    LinkOrProject,      // --port and --address, or --project
    Project,            // --project only
};

using DeviceCommand = std::function<int(Program &, ConsoleView &, const Options &)>;

// Checks the command line (the port's COM name, the values that would reach the wire, what
// names the transmitter; UsageError when one is wrong), then loads the memory map and the
// device and runs COMMAND. Its exit status; 1 when the map or the project does not load.
int RunOnDevice(const std::string &name, Options options, DeviceFrom from, const DeviceCommand &command);

// The device from the project, then the flags over it; false when the project does not load.
bool PrepareDevice(Program &program, const Options &options);

// Runs the operation on a runner while the main thread takes Ctrl-C and SIGTERM: a signal asks
// everything to stop, and the operation ends after the step in progress with its port closed.
// The signal that stopped it, or 0.
int RunInterruptible(Program &program, const std::function<void()> &operation);

// The exit status of an operation's outcome: a signal that came before it was done makes it
// the signal's status.
int StatusOf(const Outcome &outcome, int stoppedBy);

// After a port that did not open, what to do about it on standard error; STATUS.
int Advised(const Program &program, const Outcome &outcome, int status);

// Every setting of the record, with the project file's keys and value forms.
std::vector<std::string> SettingsLines(const TDevice &d);
void Print(const std::vector<std::string> &lines);

}  // namespace vilo::cli
