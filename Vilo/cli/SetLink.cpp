// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli set-link: a new bus address and baud rate for the transmitter.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "comm/DeviceSearch.h"
#include "comm/ReadSettings.h"

namespace vilo::cli {
namespace {

// The device's settings are read first, since the speed code carries the pressure-source flag,
// which a change without it would clear.
int SetLink(Program &program, ConsoleView &view, const Options &options) {
    // Both values are present here, since the callback checks them before RunOnDevice. A rate not
    // in the list gives a negative index. WriteLinkCycle then warns "Скорость не выбрана" and
    // writes nothing.
    const int speedIndex = BaudListIndex(*options.newBaud);
    Outcome read;
    // A failed settings read ends the command before the question is asked. Without the read, the
    // pressure-source flag in the speed code would be lost.
    int stoppedBy = RunInterruptible(program, [&] { read = ReadSettingsJob(program.Context()); });
    if (!read.Succeeded()) {
        std::cerr << "Настройки прибора не прочитаны: адрес и скорость не записаны\n";
        return Advised(program, read, StatusOf(read, stoppedBy));
    }
    const TDevice device = program.device.Get();
    // The question shows the settings just read against the new ones, for example "адрес 3 -> 7,
    // скорость 9600 -> 19200". Any answer but yes returns kFailure with nothing written.
    if (!view.Ask("Прибор на " + device.ParentPort + ": адрес " + device.Address + " -> " + *options.newAddress +
                  ", скорость " + std::to_string(device.Baudrate) + " -> " + std::to_string(*options.newBaud) +
                  " бод. Записать?"))
        return kFailure;
    Outcome outcome;
    // stoppedBy is reused: only a signal during the write counts toward the final status.
    stoppedBy = RunInterruptible(program, [&] {
        outcome = WriteAddressAndSpeed(program.Context(), {.newAddress = *options.newAddress, .newSpeedIndex = speedIndex});
    });
    return Advised(program, outcome, StatusOf(outcome, stoppedBy));
}

}  // namespace

void AddSetLinkCommand(CommandLine &line) {
    auto options = std::make_shared<Options>();
    CLI::App &command = line.Add(
        "set-link",
        "give the transmitter a new bus address and baud rate",
        [options] {
            // The check is made when the command runs, after parsing has filled the options,
            // rather than by marking the options as required.
            if (!options->newAddress || !options->newBaud)
                throw UsageError("set-link wants --new-address and --new-baud");
            // The transmitter comes from the link options, from the project, or from both, with
            // the link options taking precedence over the project.
            return RunOnDevice("set-link", *options, DeviceFrom::LinkOrProject, SetLink);
        });
    AddLinkOptions(command, *options);
    AddProjectOption(command, *options, "the transmitter of the project (the options above override it)");
    AddTextOption(command, "--new-address", options->newAddress, "the new bus address, 0..255", "N");
    AddNumberOption(command, "--new-baud", options->newBaud, "the new baud rate: 300 600 1200 2400 4800 9600 19200");
    AddMapAndYes(command, *options);
    command.footer(Footer("Reads the transmitter's settings first (its pressure-source flag travels with the speed "
                          "code), shows the old and new address and rate, asks (--yes answers), then gives it the "
                          "new bus address and baud rate.",
                          {"vilo-cli set-link --port COM1 --address 3 --new-address 7 --new-baud 19200",
                             "vilo-cli set-link --port COM1 --address 3 --baud 19200 --new-address 3 --new-baud 9600 --yes"}));
}

}  // namespace vilo::cli
