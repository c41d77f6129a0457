// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli write: a project's parameters into its transmitter.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "comm/ThreadS.h"

namespace vilo::cli {
namespace {

int Write(Program &program, ConsoleView &, const Options &) {
    const int baudIndex = BaudListIndex(program.device.Get().Baudrate);
    if (baudIndex < 0) {
        std::cerr << "Скорость " << program.device.Get().Baudrate << " бод не из списка скоростей прибора\n";
        return kFailure;
    }
    Outcome written{Ending::Stopped};
    Outcome clicked;
    const int stoppedBy = RunInterruptible(program, [&] {
        clicked = WriteButtonClick(program.Context(), baudIndex, [&](const Outcome &end) { written = end; });
    });
    if (!clicked.Succeeded()) return kFailure;
    return Advised(program, written, StatusOf(written, stoppedBy));
}

}  // namespace

void AddWriteCommand(CommandLine &line) {
    auto options = std::make_shared<Options>();
    CLI::App &command = line.Add("write", "write a project's parameters into its transmitter",
                                 [options] { return RunOnDevice("write", *options, DeviceFrom::Project, Write); });
    AddProjectOption(command, *options, "the project whose transmitter and parameters are written");
    AddMapAndYes(command, *options);
    command.footer(Footer("Writes the project's parameters into the transmitter the project names, after asking "
                          "(--yes answers).",
                          {"vilo-cli write --project boiler.prj", "vilo-cli write --project boiler.prj --yes"}));
}

}  // namespace vilo::cli
