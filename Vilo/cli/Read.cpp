// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli read: the transmitter's settings, as Key=value lines and into a project.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "cli/Json.h"
#include "comm/DeviceSearch.h"
#include "comm/ReadSettings.h"
#include "platform/port_table.h"
#include "project/Files.h"

namespace vilo::cli {
namespace {

// A device named by --port and --address is identified as the search does it (serial and
// sensor number, version, averaging count) before its settings are read, so that a saved
// project is a whole one a write can send; on any port COM1 .. COM256.
Outcome IdentifyAndRead(Program &program, const Options &options) {
    namespace ports = devlink::platform::ports;
    const auto port = ports::NumberOfName(program.device.Get().ParentPort);
    if (options.project || !port) return ReadSettingsJob(program.Context());
    const int index = static_cast<int>(*port) - 1;
    const Outcome found = SearchDevice(program.Context(), {.firstPortIndex = index,
                                                           .lastPortIndex = index,
                                                           .firstAddress = *options.address,
                                                           .lastAddress = *options.address,
                                                           .baudRate = options.baud.value_or(9600),
                                                           .portCount = static_cast<int>(ports::kLastPort)});
    if (found.ending != Ending::NotFound) return found;
    // The search passes over a port that does not open and a transmitter that does not say who
    // it is; the plain read tells what is wrong.
    PrepareDevice(program, options);  // the search has reset the record
    return ReadSettingsJob(program.Context());
}

// The settings are printed (and saved) only when every cell was read: values of a read that
// failed are no data to go on with.
int Read(Program &program, ConsoleView &, const Options &options) {
    Outcome outcome;
    const int stoppedBy = RunInterruptible(program, [&] { outcome = IdentifyAndRead(program, options); });
    if (!outcome.Succeeded()) return Advised(program, outcome, StatusOf(outcome, stoppedBy));
    if (options.json)
        std::cout << DeviceJson(program.device.Get());
    else
        Print(SettingsLines(program.device.Get()));
    if (options.save &&
        !SaveProject(*options.save, program.device.Get(), program.configTab.WindowValues(), program.commissioning,
                     program.screen))
        return kFailure;
    return kSuccess;
}

}  // namespace

void AddReadCommand(CommandLine &line) {
    auto options = std::make_shared<Options>();
    CLI::App &command = line.Add(
        "read",
        "read the transmitter's settings (and save them as a project)",
        [options] { return RunOnDevice("read", *options, DeviceFrom::LinkOrProject, Read); });
    AddLinkOptions(command, *options);
    AddProjectOption(command, *options, "the transmitter of the project (the options above override it)");
    AddTextOption(command, "--save", options->save, "saves what was read as a project", "FILE.prj");
    command.add_flag("--json", options->json, "prints the settings as one JSON object");
    AddMapAndYes(command, *options);
    command.footer(Footer("Identifies the transmitter as search does (serial and sensor number, version, averaging "
                          "count), reads its settings and prints them as Key=value lines; nothing is printed or "
                          "saved when the read failed.",
                          {"vilo-cli read --port COM1 --address 3",
                             "vilo-cli read --port /dev/ttyUSB0 --address 3 --save boiler.prj",
                           "vilo-cli read --port COM1 --address 3 --json"}));
}

}  // namespace vilo::cli
