// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli search: the first transmitter over a range of ports and addresses.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "cli/Signals.h"
#include "comm/DeviceSearch.h"

namespace vilo::cli {
namespace {

// The port range comes in as COM numbers from 1 to kSearchPortCount and defaults to COM1-COM2; the
// address range defaults to 1-5. Both are checked here and throw UsageError before any port is
// opened.
int Search(Program &program, ConsoleView &view, const Options &options) {
    const Range ports = options.ports.value_or(Range{1, 2});
    const Range addresses = options.addresses.value_or(Range{1, 5});
    if (ports.first < 1 || ports.first > kSearchPortCount || ports.last < 1 || ports.last > kSearchPortCount)
        throw UsageError("--ports must lie within COM1-COM10");
    if (addresses.first < 0 || addresses.first > 255 || addresses.last < 0 || addresses.last > 255)
        throw UsageError("--addresses must lie within 0-255");
    // Ports are shifted to the search's 0-based list indices, so COM3 becomes index 2.
    // SearchDevice clamps the range again and, when first > last, sets last to first.
    const SearchRange range{.firstPortIndex = ports.first - 1,
                            .lastPortIndex = ports.last - 1,
                            .firstAddress = addresses.first,
                            .lastAddress = addresses.last,
                            .baudRate = options.baud.value_or(9600)};
    Outcome outcome;
    // A nonzero stoppedBy means a signal stopped the search. InterruptedStatus turns it into 128 +
    // its number, so SIGINT (2) gives 130.
    const int stoppedBy = RunInterruptible(program, [&] { outcome = SearchDevice(program.Context(), range); });
    const TDevice device = program.device.Get();
    // A transmitter that was found wins over the interruption. Present is set only when the whole
    // identity was read, and its lines are then printed even when a signal came.
    if (!device.Present && stoppedBy != 0) {
        std::cerr << "Поиск остановлен\n";
        return InterruptedStatus(stoppedBy);
    }
    // A search that ran through every address without a find ends with status 1 (kFailure).
    if (!device.Present) {
        std::cout << "Прибор не найден\n";
        return kFailure;
    }
    Print(view.DeviceLines());
    Print(SettingsLines(device));
    // For a found transmitter, SearchDevice returns the outcome of its settings read, so a failed
    // read still gives a failing status.
    return StatusOf(outcome, stoppedBy);
}

}  // namespace

void AddSearchCommand(CommandLine &line) {
    // The options are shared with the callback so that they outlive this function: the parser
    // fills them and the callback reads them when the command runs.
    auto options = std::make_shared<Options>();
    CLI::App &command = line.Add(
        "search",
        "find the first transmitter over ports and addresses",
        [options] { return RunOnDevice("search", *options, DeviceFrom::Search, Search); });
    AddRangeOption(command, "--ports", options->ports, true, "the ports searched (default COM1-COM2)");
    AddRangeOption(command, "--addresses", options->addresses, false, "the addresses searched (default 1-5)");
    AddNumberOption(command, "--baud", options->baud, "the baud rate (default 9600): 300 600 1200 2400 4800 9600 19200");
    AddMapAndYes(command, *options);
    command.footer(Footer("Finds the first transmitter over the ports and addresses and prints what was found and its "
                          "settings as Key=value lines. Exit status 0 when one was found, 1 when not.",
                          {"vilo-cli search", "vilo-cli search --ports COM1-COM4 --addresses 1-32 --baud 19200"}));
}

}  // namespace vilo::cli
