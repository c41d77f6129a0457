// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Ports.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/Options.h"
#include "comm/PortNames.h"
#include "platform/port_table.h"

namespace vilo::cli {
namespace {

namespace ports = devlink::platform::ports;

void NameOrUsage(const std::string &name) {
    if (!ports::NumberOfName(name)) throw UsageError("a port name is COM1 .. COM256, not '" + name + "'");
}

int List() {
    for (const PortNameEntry &port : ListPortNames()) {
        std::cout << port.name << "\t" << port.device << "\t" << port.source;
        if (!port.description.empty()) std::cout << "\t" << port.description;
        std::cout << "\n";
    }
    std::cerr << "Таблица портов: " << PortTableFile() << "\n";
    return kSuccess;
}

// The outcome of a change of the table: its new line on standard output, or what went wrong.
int Reported(const PortNameChange &change, bool printDone) {
    if (!change.Done()) {
        std::cerr << change.text << "\n";
        return kFailure;
    }
    if (printDone) std::cout << change.text << "\n";
    if (const std::string note = PortDirNote(); !note.empty()) std::cerr << note << "\n";
    return kSuccess;
}

}  // namespace

void AddPortsCommand(CommandLine &line) {
    struct Operands {
        std::string name, device;
        CLI::App *assign = nullptr, *remove = nullptr;
    };
    auto operands = std::make_shared<Operands>();
    CLI::App &command = line.Add("ports", "list the COM names of serial ports, assign and remove them", [operands] {
        if (operands->assign->parsed()) {
            NameOrUsage(operands->name);
            return Reported(AssignPortName(operands->name, operands->device), true);
        }
        if (operands->remove->parsed()) {
            NameOrUsage(operands->name);
            return Reported(RemovePortName(operands->name), false);
        }
        return List();
    });
    CLI::App *assign = operands->assign = command.add_subcommand("assign", "gives the device the COM name in the port table");
    assign->add_option("name", operands->name, "COM1 .. COM256")->required();
    assign->add_option("device", operands->device, "the device path, such as /dev/ttyUSB0")->required();
    CLI::App *remove = operands->remove = command.add_subcommand("remove", "takes the COM name out of the port table");
    remove->add_option("name", operands->name, "COM1 .. COM256")->required();
    command.require_subcommand(0, 1);
    command.footer(Footer("Lists every COM name with its device, its source (the port table, a udev link "
                          "/dev/COMn, an automatic name, a built-in UART) and the adapter's maker, model and "
                          "serial number. assign gives a device a COM name in the port table "
                          "(~/.config/vilo/ports, by its /dev/serial/by-id name where it has one); remove takes "
                          "a name out of the table. The window's ports dialog (page \"Связь\") does the same.",
                          {"vilo-cli ports", "vilo-cli ports assign COM3 /dev/ttyUSB0", "vilo-cli ports remove COM3"}));
}

std::string PortName(const std::string &value) {
    if (ports::NumberOfName(value)) return value;
    if (value.find('/') == std::string::npos)
        throw UsageError("--port wants COM1 .. COM256 or a device path such as /dev/ttyUSB0, not '" + value + "'");
    std::error_code error;
    if (!std::filesystem::exists(value, error)) throw UsageError("there is no device " + value + "; " + PortsThereAre());
    if (const auto number = ports::NumberOfDevice(value)) return "COM" + std::to_string(*number);
    throw UsageError(value + " has no COM name: give it one with 'vilo-cli ports assign COMn " + value + "'");
}

}  // namespace vilo::cli
