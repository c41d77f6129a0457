// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli write: a project's parameters into its transmitter.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "comm/ThreadS.h"
#include "project/Files.h"

namespace vilo::cli {
namespace {

int Write(Program &program, ConsoleView &, const Options &options) {
    // The write needs the list index of the rate the device runs at. A rate outside the list
    // (index < 0) fails the command before any exchange.
    const int baudIndex = BaudListIndex(program.device.Get().Baudrate);
    if (baudIndex < 0) {
        std::cerr << "Скорость " << program.device.Get().Baudrate << " бод не из списка скоростей прибора\n";
        return kFailure;
    }
    // written starts as Stopped and changes only when the end callback runs. If the write never
    // reaches its end, the status therefore reads as stopped.
    Outcome written{Ending::Stopped};
    Outcome clicked;
    const int stoppedBy = RunInterruptible(program, [&] {
        // clicked is what the click itself returned, before the write finishes; written is the
        // write's own end, delivered by the callback.
        clicked = WriteButtonClick(program.Context(), baudIndex, [&](const Outcome &end) { written = end; });
    });
    // A refused click returns at once, so --save never stores a project for a write that did not
    // start.
    if (!clicked.Succeeded()) return kFailure;
    // The settings as left (read back after the write) are kept in the saved project.
    if (options.save && !SaveProject(*options.save, program.device.Get(), program.configTab.WindowValues(),
                                     program.commissioning, program.screen))
        return kFailure;
    // The status follows the write's own ending. Per the footer, a read-back that differs from
    // what was written gives status 1 even when the save succeeded.
    return Advised(program, written, StatusOf(written, stoppedBy));
}

}  // namespace

void AddWriteCommand(CommandLine &line) {
    // As in the other commands, the callback keeps the parsed options alive through a shared
    // pointer.
    auto options = std::make_shared<Options>();
    CLI::App &command = line.Add("write", "write a project's parameters into its transmitter",
                                 [options] { return RunOnDevice("write", *options, DeviceFrom::Project, Write); });
    AddProjectOption(command, *options, "the project whose transmitter and parameters are written");
    AddLinkOptions(command, *options);  // over the project's port, address and rate
    AddTextOption(command, "--save", options->save,
                  "saves the project afterwards, with the settings read back as left (see report)", "FILE.prj");
    AddMapAndYes(command, *options);
    command.footer(Footer("Writes the project's parameters into the transmitter the project names, after asking "
                          "(--yes answers). A project holding the transmitter's settings as found has them read "
                          "back and compared after the write: status 1 when they differ from what was written.",
                          {"vilo-cli write --project boiler.prj", "vilo-cli write --project boiler.prj --yes"}));
}

}  // namespace vilo::cli
