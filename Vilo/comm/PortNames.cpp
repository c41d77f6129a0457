// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/PortNames.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/port_table.h"

namespace vilo {
namespace {

namespace ports = devlink::platform::ports;

std::string SourceWord(ports::Source source) {
    switch (source) {
    case ports::Source::PortDir: return "DEVLINK_PORT_DIR";
    case ports::Source::Table: return "таблица";
    case ports::Source::Link: return "udev";
    case ports::Source::Automatic: return "авто";
    case ports::Source::BuiltIn: return "встроенный";
    }
    // Reached only for a source value the switch does not list; its word is then empty.
    return "";
}

std::string ComName(unsigned number) { return "COM" + std::to_string(number); }

PortNameChange WrongName(const std::string &name) {
    return {PortNameChange::Result::WrongName, "Имя порта — COM1 .. COM256, а не \"" + name + "\""};
}

// The whole table is rewritten. The done text is given only once the write succeeded; otherwise
// the writer's problem text is.
PortNameChange Saved(const std::map<unsigned, std::string> &table, std::string doneText) {
    std::string problem;
    if (!ports::WriteTable(table, problem))
        return {PortNameChange::Result::NotWritten, "Таблица портов не записана: " + problem};
    return {PortNameChange::Result::Done, std::move(doneText)};
}

}  // namespace

std::vector<PortNameEntry> ListPortNames() {
    std::vector<PortNameEntry> list;
    for (const auto &port : ports::ListPorts())
        list.push_back({ComName(port.number), port.device, SourceWord(port.source), port.description,
                        port.source == ports::Source::Table});
    return list;
}

std::string PortsThereAre() {
    std::string text;
    for (const auto &port : ports::ListPorts())
        text += (text.empty() ? "" : ", ") + ComName(port.number) + " (" + port.device + ")";
    return text.empty() ? "последовательных портов нет" : "есть порты: " + text;
}

std::string PortTableFile() { return ports::TableFile(); }

std::string PortDirNote() {
    const char *dir = std::getenv("DEVLINK_PORT_DIR");
    // An empty variable counts as unset, and no note is given.
    if (dir == nullptr || *dir == '\0') return "";
    return std::string("DEVLINK_PORT_DIR задан (") + dir + "): пока он задан, таблица портов не действует";
}

PortNameChange AssignPortName(const std::string &name, const std::string &device) {
    const auto number = ports::NumberOfName(name);
    if (!number) return WrongName(name);
    std::error_code error;
    // The error_code overload keeps a path that cannot be checked from throwing; it is reported as
    // no device, like an empty path.
    if (device.empty() || !std::filesystem::exists(device, error))
        return {PortNameChange::Result::NoDevice, "Нет устройства " + device + "; " + PortsThereAre()};
    const std::string stable = ports::StableName(std::filesystem::absolute(device).string());
    std::map<unsigned, std::string> table = ports::ReadTable();
    const std::filesystem::path file = std::filesystem::canonical(stable, error);
    // Any entry resolving to the same file as the device is dropped, so one device keeps one name.
    // For example, with COM3 naming the device, assigning COM5 to it removes COM3.
    std::erase_if(table, [&](const auto &entry) {
        std::error_code ignored;
        return std::filesystem::canonical(entry.second, ignored) == file;
    });
    // Assigning overwrites whatever device held this number before.
    table[*number] = stable;
    return Saved(table, name + "=" + stable);
}

PortNameChange RemovePortName(const std::string &name) {
    const auto number = ports::NumberOfName(name);
    if (!number) return WrongName(name);
    std::map<unsigned, std::string> table = ports::ReadTable();
    // A name that is not in the table writes nothing and reports the table file.
    if (table.erase(*number) == 0)
        return {PortNameChange::Result::NotInTable, name + " нет в таблице портов " + ports::TableFile()};
    return Saved(table, name);
}

}  // namespace vilo
