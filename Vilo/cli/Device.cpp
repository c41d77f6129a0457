// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Device.h"

#include <filesystem>
#include <iostream>

#include "cli/CommandLine.h"
#include "cli/PortAdvice.h"
#include "cli/Ports.h"
#include "cli/Signals.h"
#include "project/Files.h"
#include "project/NumberText.h"

namespace vilo::cli {
namespace {

// Flags are written as -1 for true and 0 for false, the form the project file uses, e.g.
// "Present=-1".
std::string Flag(bool value) { return value ? "-1" : "0"; }

// A --map path is made absolute so that it can be split into a directory and a file name.
// Otherwise the program's usual map place is used. Exactly one message goes to standard error, and
// the result tells whether the map loaded.
bool LoadMap(Program &program, const Options &options) {
    MapLoad loaded;
    if (options.map) {
        const std::filesystem::path file = std::filesystem::absolute(*options.map);
        loaded = LoadMemoryMap(file.parent_path().string(), file.filename().string(), program.map);
    } else {
        loaded = LoadMemoryMap(program.places.map.dir, program.places.map.name, program.map);
    }
    const std::string path = options.map ? *options.map : program.places.map.Path();
    // A refusal carries the loader's own explanation; any other failure gets a general message
    // with the path.
    if (loaded.result == MapLoad::Result::Refused)
        std::cerr << loaded.problem << "\n";
    else if (!loaded)
        std::cerr << "Невозможно открыть файл карты памяти " << path << "\n";
    else
        std::cerr << LoadedMapText(path) << "\n";
    return static_cast<bool>(loaded);
}

// This runs before anything is opened. A UsageError becomes status 2 in CommandLine::Run. For
// example, --port COM1 without --address is refused for LinkOrProject unless --project is given.
void CheckDeviceNamed(const std::string &name, const Options &options, DeviceFrom from) {
    if (from == DeviceFrom::Project && !options.project) throw UsageError(name + " wants --project");
    if (from == DeviceFrom::LinkOrProject && !options.project && (!options.port || !options.address))
        throw UsageError(name + " wants --port and --address, or --project");
}

}  // namespace

// OPTIONS is taken by value, so normalizing the port does not change the copy the command's lambda
// holds. Port, values and device are all checked before any view, program or line exists, so a
// wrong command line sends nothing.
int RunOnDevice(const std::string &name, Options options, DeviceFrom from, const DeviceCommand &command) {
    if (options.port) options.port = PortName(*options.port);
    CheckValues(options);
    CheckDeviceNamed(name, options, from);

    ConsoleView view(options.yes);
    NoConfigView noConfigPage;
    NoMeasureView noMeasurePage;
    // The console view serves as both the status view and the link view; the configuration and
    // measurement pages get views that do nothing.
    Program program({view, view, noConfigPage, noMeasurePage}, FindPlaces(ProgramDirFromExecutable()));
    if (!LoadMap(program, options)) return kFailure;
    if (!PrepareDevice(program, options)) return kFailure;
    return command(program, view, options);
}

// The project is loaded first and the options then override it. The rate is set to --baud, or to
// 9600 when there is no project. The device is marked present only when both --port and --address
// are given.
bool PrepareDevice(Program &program, const Options &options) {
    if (options.project &&
        LoadProject(*options.project, program.device, program.configTab, program.screen, program.project,
                    program.commissioning) !=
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

int RunInterruptible(Program &program, const std::function<void()> &operation) {
    // Any signal caught after the runner's thread starts reaches Wait here rather than that
    // thread.
    HeldSignals signals;  // before the runner's thread, which inherits the mask
    program.runners.Start(operation);
    int stoppedBy = 0;
    // Only the first signal is recorded and asks every runner to stop; later ones are ignored
    // while the loop waits for the runners to end, and a zero from Wait counts as no signal.
    while (program.runners.Running() > 0) {
        if (const int signal = signals.Wait(); signal != 0 && stoppedBy == 0) {
            stoppedBy = signal;
            program.RequestStopAll();
        }
    }
    program.runners.JoinAll();
    return stoppedBy;
}

// Success wins even if a signal came. A failure after a signal gets the interrupted status (130
// for Ctrl-C, as the help footer lists); any other failure gets 1.
int StatusOf(const Outcome &outcome, int stoppedBy) {
    if (outcome.Succeeded()) return kSuccess;
    return stoppedBy != 0 ? InterruptedStatus(stoppedBy) : kFailure;
}

// Advice goes to standard error only when PortAdvice has some for the device's port and the
// outcome's code; the status passes through unchanged.
int Advised(const Program &program, const Outcome &outcome, int status) {
    if (const std::string advice = PortAdvice(program.device.Get().ParentPort, outcome.code); !advice.empty())
        std::cerr << advice << "\n";
    return status;
}

// Lines are given in the project's key=value form, with flags as -1 or 0 and reals through
// FormatReal.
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

}  // namespace vilo::cli
