// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli: the console front end over the program's operations, for scripts and for
// machines without a display.
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "cli/ConsoleView.h"
#include "cli/Options.h"
#include "cli/Poll.h"
#include "cli/PortAdvice.h"
#include "cli/Ports.h"
#include "cli/Signals.h"
#include "platform/port_table.h"
#include "comm/DeviceSearch.h"
#include "comm/ReadSettings.h"
#include "comm/ThreadS.h"
#include "project/Files.h"
#include "project/NumberText.h"
#include "project/Program.h"

namespace vilo::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageFailure = 2;

std::string Flag(bool value) { return value ? "-1" : "0"; }

// Every setting of the record, with the project file's keys and value forms.
std::vector<std::string> SettingsLines(const TDevice &d) {
    return {
        "ParentPort=" + d.ParentPort,
        "Address=" + d.Address,
        "Baudrate=" + std::to_string(d.Baudrate),
        "Present=" + Flag(d.Present),
        "ActiveDevice=" + Flag(d.ActiveDevice),
        "EnableDevice=" + Flag(d.EnableDevice),
        "CountOfAU=" + d.CountOfAU,
        "LCDmode=" + std::to_string(d.LCDmode),
        "ZNum=" + d.ZNum,
        "Nsensor=" + std::to_string(d.Nsensor),
        "Inf=" + d.Inf,
        "TpH=" + FormatReal(d.TpH),
        "TpH1=" + FormatReal(d.TpH1),
        "TpB=" + FormatReal(d.TpB),
        "TpB1=" + FormatReal(d.TpB1),
        "PH=" + FormatReal(d.PH),
        "Phigh=" + FormatReal(d.Phigh),
        "Plow=" + FormatReal(d.Plow),
        "Jcal=" + std::to_string(d.Jcal),
        "Jcal1=" + std::to_string(d.Jcal1),
        "J1min=" + FormatReal(d.J1min),
        "J1max=" + FormatReal(d.J1max),
        "J2min=" + FormatReal(d.J2min),
        "J2max=" + FormatReal(d.J2max),
        "Gamma=" + FormatReal(d.Gamma),
        "PressureSourceFlag=" + std::to_string(d.PressureSourceFlag),
    };
}

void Print(const std::vector<std::string> &lines) {
    for (const auto &line : lines) std::cout << line << "\n";
}

bool LoadMap(Program &program, const Options &options) {
    MapLoad loaded;
    if (options.map) {
        const std::filesystem::path file = std::filesystem::absolute(*options.map);
        loaded = LoadMemoryMap(file.parent_path().string(), file.filename().string(), program.map);
    } else {
        loaded = LoadMemoryMap(program.places.map.dir, program.places.map.name, program.map);
    }
    const std::string path = options.map ? *options.map : program.places.map.Path();
    if (loaded.result == MapLoad::Result::Refused)
        std::cerr << loaded.problem << "\n";
    else if (!loaded)
        std::cerr << "Невозможно открыть файл карты памяти " << path << "\n";
    else
        std::cerr << LoadedMapText(path) << "\n";
    return static_cast<bool>(loaded);
}

// The device from the project, then the flags over it.
bool PrepareDevice(Program &program, const Options &options) {
    if (options.project &&
        LoadProject(*options.project, program.device, program.configTab, program.screen, program.project) !=
            ProjectLoad::Loaded)
        return false;
    program.device.Update([&](TDevice &d) {
        if (!options.project || options.baud) d.Baudrate = options.baud.value_or(9600);
        if (options.port) d.ParentPort = *options.port;
        if (options.address) d.Address = std::to_string(*options.address);
        if (options.port && options.address) d.Present = true;
    });
    return true;
}

// Runs the operation on a runner while the main thread takes Ctrl-C and SIGTERM: a signal asks
// everything to stop, and the operation ends after the step in progress (a search before its
// next address, a read or a write after the cell in progress) with its port closed. The
// signal that stopped it, or 0.
int RunInterruptible(Program &program, const std::function<void()> &operation) {
    HeldSignals signals;  // before the runner's thread, which inherits the mask
    program.runners.Start(operation);
    int stoppedBy = 0;
    while (program.runners.Running() > 0) {
        if (const int signal = signals.Wait(); signal != 0 && stoppedBy == 0) {
            stoppedBy = signal;
            program.RequestStopAll();
        }
    }
    program.runners.JoinAll();
    return stoppedBy;
}

// The exit status of an operation's outcome: a signal that came before it was done makes it
// the signal's status.
int StatusOf(const Outcome &outcome, int stoppedBy) {
    if (outcome.Succeeded()) return kSuccess;
    return stoppedBy != 0 ? InterruptedStatus(stoppedBy) : kFailure;
}

// After a port that did not open: what to do about it.
int Advised(const Program &program, const Outcome &outcome, int status) {
    if (const std::string advice = PortAdvice(program.device.Get().ParentPort, outcome.code); !advice.empty())
        std::cerr << advice << "\n";
    return status;
}

int Search(Program &program, ConsoleView &view, const Options &options) {
    const Range ports = options.ports.value_or(Range{1, 2});
    const Range addresses = options.addresses.value_or(Range{1, 5});
    if (ports.first < 1 || ports.first > kSearchPortCount || ports.last < 1 || ports.last > kSearchPortCount)
        throw UsageError("--ports must lie within COM1-COM10");
    if (addresses.first < 0 || addresses.first > 255 || addresses.last < 0 || addresses.last > 255)
        throw UsageError("--addresses must lie within 0-255");
    const SearchRange range{.firstPortIndex = ports.first - 1,
                            .lastPortIndex = ports.last - 1,
                            .firstAddress = addresses.first,
                            .lastAddress = addresses.last,
                            .baudRate = options.baud.value_or(9600)};
    Outcome outcome;
    const int stoppedBy = RunInterruptible(program, [&] { outcome = SearchDevice(program.Context(), range); });
    const TDevice device = program.device.Get();
    if (!device.Present && stoppedBy != 0) {
        std::cerr << "Поиск остановлен\n";
        return InterruptedStatus(stoppedBy);
    }
    if (!device.Present) {
        std::cout << "Прибор не найден\n";
        return kFailure;
    }
    Print(view.DeviceLines());
    Print(SettingsLines(device));
    return StatusOf(outcome, stoppedBy);
}

int Check(Program &program) {
    Outcome outcome;
    const int stoppedBy = RunInterruptible(program, [&] { outcome = CheckLink(program.Context()); });
    return Advised(program, outcome, StatusOf(outcome, stoppedBy));
}

// A device named by --port and --address on a port the search covers is identified as the
// search does it (serial and sensor number, version, averaging count) before its settings are
// read, so that a saved project is a whole one a write can send.
Outcome IdentifyAndRead(Program &program, const Options &options) {
    const auto port = devlink::platform::ports::NumberOfName(program.device.Get().ParentPort);
    if (options.project || !port || *port > static_cast<unsigned>(kSearchPortCount))
        return ReadSettingsJob(program.Context());
    const int index = static_cast<int>(*port) - 1;
    const Outcome found = SearchDevice(program.Context(), {.firstPortIndex = index,
                                                           .lastPortIndex = index,
                                                           .firstAddress = *options.address,
                                                           .lastAddress = *options.address,
                                                           .baudRate = options.baud.value_or(9600)});
    if (found.ending != Ending::NotFound) return found;
    // The search passes over a port that does not open and a transmitter that does not say who
    // it is; the plain read tells what is wrong.
    PrepareDevice(program, options);  // the search has reset the record
    return ReadSettingsJob(program.Context());
}

// The settings are printed (and saved) only when every cell was read: values of a read that
// failed are no data to go on with.
int Read(Program &program, const Options &options) {
    Outcome outcome;
    const int stoppedBy = RunInterruptible(program, [&] { outcome = IdentifyAndRead(program, options); });
    if (!outcome.Succeeded()) return Advised(program, outcome, StatusOf(outcome, stoppedBy));
    Print(SettingsLines(program.device.Get()));
    if (options.save &&
        !SaveProject(*options.save, program.device.Get(), program.configTab.WindowValues(), program.screen))
        return kFailure;
    return kSuccess;
}

int Write(Program &program) {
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

// The address and speed change: the device's settings are read first, since the speed code
// carries the pressure-source flag, which a change without it would clear.
int SetLink(Program &program, ConsoleView &view, const Options &options) {
    if (!options.newAddress || !options.newBaud) throw UsageError("set-link wants --new-address and --new-baud");
    const int speedIndex = BaudListIndex(*options.newBaud);
    Outcome read;
    int stoppedBy = RunInterruptible(program, [&] { read = ReadSettingsJob(program.Context()); });
    if (!read.Succeeded()) {
        std::cerr << "Настройки прибора не прочитаны: адрес и скорость не записаны\n";
        return Advised(program, read, StatusOf(read, stoppedBy));
    }
    const TDevice device = program.device.Get();
    if (!view.Ask("Прибор на " + device.ParentPort + ": адрес " + device.Address + " -> " + *options.newAddress +
                  ", скорость " + std::to_string(device.Baudrate) + " -> " + std::to_string(*options.newBaud) +
                  " бод. Записать?"))
        return kFailure;
    Outcome outcome;
    stoppedBy = RunInterruptible(program, [&] {
        outcome = WriteAddressAndSpeed(program.Context(), {.newAddress = *options.newAddress, .newSpeedIndex = speedIndex});
    });
    return Advised(program, outcome, StatusOf(outcome, stoppedBy));
}

// A rate the program lists and the library takes (its rates are 16-bit).
bool UsableRate(int baud) { return BaudListIndex(baud) >= 0 && baud <= 65535; }

// Every value that would reach the wire, checked before anything is opened.
void CheckValues(const Options &options) {
    const auto address = [](const std::string &option, const std::string &text) {
        std::int32_t value = -1;
        if (text.find_first_not_of("0123456789") != std::string::npos || !ParseInt(text, value) || value > 255)
            throw UsageError(option + " must be an address 0..255, not '" + text + "'");
    };
    if (options.address) address("--address", std::to_string(*options.address));
    if (options.newAddress) address("--new-address", *options.newAddress);
    for (const auto &[option, baud] : {std::pair{"--baud", options.baud}, std::pair{"--new-baud", options.newBaud}}) {
        if (baud && !UsableRate(*baud))
            throw UsageError(std::string(option) + " must be one of 300 600 1200 2400 4800 9600 19200, not " +
                             std::to_string(*baud));
    }
}

int Run(Options options) {
    if (options.version) {
        std::cout << "vilo-cli " VILO_VERSION "\n";
        return kSuccess;
    }
    if (options.help || options.command.empty()) {
        std::cout << kUsage;
        return options.help ? kSuccess : kUsageFailure;
    }
    if (options.command == "ports") return PortsCommand(options);
    if (options.port) options.port = PortName(*options.port);
    CheckValues(options);
    const bool needsDevice = options.command != "search";
    if (needsDevice && options.command != "write" && !options.project && (!options.port || !options.address))
        throw UsageError(options.command + " wants --port and --address, or --project");
    if (options.command == "write" && !options.project) throw UsageError("write wants --project");

    ConsoleView view(options.yes);
    NoConfigView noConfigPage;
    NoMeasureView noMeasurePage;
    Program program({view, view, noConfigPage, noMeasurePage}, FindPlaces(ProgramDirFromExecutable()));
    if (!LoadMap(program, options)) return kFailure;
    if (!PrepareDevice(program, options)) return kFailure;

    if (options.command == "search") return Search(program, view, options);
    if (options.command == "check") return Check(program);
    if (options.command == "read") return Read(program, options);
    if (options.command == "write") return Write(program);
    if (options.command == "set-link") return SetLink(program, view, options);
    if (options.command == "poll") return Poll(program, options);
    throw UsageError("unknown command " + options.command);
}

}  // namespace
}  // namespace vilo::cli

int main(int argc, char **argv) {
    try {
        return vilo::cli::Run(vilo::cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc)));
    } catch (const vilo::cli::UsageError &error) {
        std::cerr << "vilo-cli: " << error.what() << "\n" << "Try 'vilo-cli --help'.\n";
        return vilo::cli::kUsageFailure;
    }
}
