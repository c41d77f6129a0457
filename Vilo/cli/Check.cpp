// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli check: the transmitter is asked to identify itself.
#include <CLI/CLI.hpp>
#include <memory>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "comm/ReadSettings.h"

namespace vilo::cli {
namespace {

// Runs the identification on a runner thread while RunInterruptible waits for signals. StatusOf
// turns the outcome and any stopping signal into 0, 1 or the interrupted status, and Advised
// prints port advice, if any, before passing that status on.
int Check(Program &program, ConsoleView &, const Options &) {
    Outcome outcome;
    const int stoppedBy = RunInterruptible(program, [&] { outcome = CheckLink(program.Context()); });
    return Advised(program, outcome, StatusOf(outcome, stoppedBy));
}

}  // namespace

void AddCheckCommand(CommandLine &line) {
    // The options are shared so that the lambda given to Add still holds them when it runs after
    // parsing, with the values the options below have filled in.
    auto options = std::make_shared<Options>();
    // LinkOrProject makes RunOnDevice refuse, as a usage error, a command line that has neither
    // --port with --address nor --project.
    CLI::App &command =
        line.Add("check", "ask the transmitter to identify itself",
                 [options] { return RunOnDevice("check", *options, DeviceFrom::LinkOrProject, Check); });
    AddLinkOptions(command, *options);
    AddProjectOption(command, *options, "the transmitter of the project (the options above override it)");
    AddMapAndYes(command, *options);
    command.footer(Footer("Asks the transmitter to identify itself. Exit status 0 when it answers, 1 when not "
                          "(with what to do about a port that does not open).",
                          {"vilo-cli check --port COM1 --address 3",
                             "vilo-cli check --port /dev/ttyUSB0 --address 3 --baud 19200",
                             "vilo-cli check --project boiler.prj"}));
}

}  // namespace vilo::cli
