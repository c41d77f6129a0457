// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Ports.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "cli/Options.h"
#include "platform/port_table.h"

namespace vilo::cli {
namespace {

namespace ports = devlink::platform::ports;

// The word in the third column of the list. An enumerator value not listed here gives an empty
// word.
const char *SourceWord(ports::Source source) {
    switch (source) {
    case ports::Source::PortDir: return "DEVLINK_PORT_DIR";
    case ports::Source::Table: return "таблица";
    case ports::Source::Link: return "udev";
    case ports::Source::Automatic: return "авто";
    case ports::Source::BuiltIn: return "встроенный";
    }
    return "";
}

// A wrong name becomes a UsageError, which the header maps to exit status 2 rather than 1.
unsigned NumberOrUsage(const std::string &name) {
    const auto number = ports::NumberOfName(name);
    if (!number) throw UsageError("a port name is COM1 .. COM256, not '" + name + "'");
    return *number;
}

// Printed after an assign because the new table entry has no effect while DEVLINK_PORT_DIR is set.
void WarnAboutPortDir() {
    const char *dir = std::getenv("DEVLINK_PORT_DIR");
    if (dir != nullptr && *dir != '\0')
        std::cerr << "DEVLINK_PORT_DIR задан (" << dir << "): пока он задан, таблица портов не действует\n";
}

// Columns are tab-separated on standard output. The table's path goes to standard error so that
// the list stays easy to parse.
int List() {
    for (const auto &port : ports::ListPorts()) {
        std::cout << "COM" << port.number << "\t" << port.device << "\t" << SourceWord(port.source);
        if (!port.description.empty()) std::cout << "\t" << port.description;
        std::cout << "\n";
    }
    std::cerr << "Таблица портов: " << ports::TableFile() << "\n";
    return 0;
}

// The port table is written whole; on failure the library's problem text is shown and the caller
// returns 1.
bool Save(const std::map<unsigned, std::string> &table) {
    std::string problem;
    if (ports::WriteTable(table, problem)) return true;
    std::cerr << "Таблица портов не записана: " << problem << "\n";
    return false;
}

// The device must exist before it is stored. It is kept under its stable name, which the footer
// says is the /dev/serial/by-id name where there is one.
int Assign(const std::string &name, const std::string &device) {
    const unsigned number = NumberOrUsage(name);
    std::error_code error;
    if (!std::filesystem::exists(device, error)) {
        std::cerr << "Нет устройства " << device << "; " << PortsThereAre() << "\n";
        return 1;
    }
    const std::string stable = ports::StableName(std::filesystem::absolute(device).string());
    std::map<unsigned, std::string> table = ports::ReadTable();
    const std::filesystem::path file = std::filesystem::canonical(stable, error);
    // Drops every entry that resolves to the same device file, so a device keeps only one COM
    // name. For example, if COM3 names the by-id link of /dev/ttyUSB0, assigning COM5 to
    // /dev/ttyUSB0 removes COM3.
    std::erase_if(table, [&](const auto &entry) { return std::filesystem::canonical(entry.second, error) == file; });
    // Any device that the number named before is replaced.
    table[number] = stable;
    if (!Save(table)) return 1;
    std::cout << name << "=" << stable << "\n";
    WarnAboutPortDir();
    return 0;
}

int Remove(const std::string &name) {
    const unsigned number = NumberOrUsage(name);
    std::map<unsigned, std::string> table = ports::ReadTable();
    // Removing a name that is not in the table is exit status 1, and the table is not rewritten.
    if (table.erase(number) == 0) {
        std::cerr << name << " нет в таблице портов " << ports::TableFile() << "\n";
        return 1;
    }
    return Save(table) ? 0 : 1;
}

}  // namespace

std::string PortsThereAre() {
    std::string text;
    for (const auto &port : ports::ListPorts())
        text += (text.empty() ? "" : ", ") + ("COM" + std::to_string(port.number)) + " (" + port.device + ")";
    // With no ports found, the text says so instead of listing an empty set.
    return text.empty() ? "последовательных портов нет" : "есть порты: " + text;
}

void AddPortsCommand(CommandLine &line) {
    struct Operands {
        std::string name, device;
        CLI::App *assign = nullptr, *remove = nullptr;
    };
    // Operands is shared by the callback and by the option bindings, so it outlives this function.
    // The callback runs only after parsing.
    auto operands = std::make_shared<Operands>();
    CLI::App &command = line.Add(
        "ports",
        "list the COM names of serial ports, assign and remove them",
        [operands] {
            // The subcommand pointers are set below, before parsing happens. Whichever subcommand
            // was parsed decides the action, and with neither the ports are listed.
            if (operands->assign->parsed()) return Assign(operands->name, operands->device);
            if (operands->remove->parsed()) return Remove(operands->name);
            return List();
        });
    CLI::App *assign = operands->assign = command.add_subcommand("assign", "gives the device the COM name in the port table");
    assign->add_option("name", operands->name, "COM1 .. COM256")->required();
    assign->add_option("device", operands->device, "the device path, such as /dev/ttyUSB0")->required();
    CLI::App *remove = operands->remove = command.add_subcommand("remove", "takes the COM name out of the port table");
    remove->add_option("name", operands->name, "COM1 .. COM256")->required();
    // Allows no subcommand (list) or exactly one.
    command.require_subcommand(0, 1);
    command.footer(Footer("Lists every COM name with its device, its source (the port table, a udev link "
                          "/dev/COMn, an automatic name, a built-in UART) and the adapter's maker, model and "
                          "serial number. assign gives a device a COM name in the port table "
                          "(~/.config/vilo/ports, by its /dev/serial/by-id name where it has one); remove takes "
                          "a name out of the table.",
                          {"vilo-cli ports", "vilo-cli ports assign COM3 /dev/ttyUSB0", "vilo-cli ports remove COM3"}));
}

std::string PortName(const std::string &value) {
    // A COM name is returned as it is, without checking that such a port exists.
    if (ports::NumberOfName(value)) return value;
    // A value without '/' is neither a COM name nor a path.
    if (value.find('/') == std::string::npos)
        throw UsageError("--port wants COM1 .. COM256 or a device path such as /dev/ttyUSB0, not '" + value + "'");
    std::error_code error;
    if (!std::filesystem::exists(value, error)) throw UsageError("there is no device " + value + "; " + PortsThereAre());
    // An existing device is accepted only if a COM name reaches it through the library's
    // resolution.
    if (const auto number = ports::NumberOfDevice(value)) return "COM" + std::to_string(*number);
    throw UsageError(value + " has no COM name: give it one with 'vilo-cli ports assign COMn " + value + "'");
}

}  // namespace vilo::cli
