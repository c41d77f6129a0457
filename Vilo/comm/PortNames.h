// SPDX-License-Identifier: GPL-3.0-or-later
// The COM names of this computer's serial ports as the library resolves them, and the user's
// port table that gives them: the list vilo-cli ports prints and the ports dialog shows, and
// the rules of assigning and removing a name, the same for both.
#pragma once

#include <string>
#include <vector>

namespace vilo {

struct PortNameEntry {
    std::string name;         // "COM4"
    std::string device;       // the path the library opens
    std::string source;       // where the name comes from: "таблица", "udev", "авто", "встроенный", ...
    std::string description;  // the adapter's maker, model and serial number where the system knows them
    bool inTable = false;     // the name is the user's own: it can be removed
};

// Every COM name that stands for a device present (or a table entry), in ascending number.
std::vector<PortNameEntry> ListPortNames();

// "есть порты: COM1 (/dev/ttyS0), ..." or "последовательных портов нет".
std::string PortsThereAre();

// The user's port table file (~/.config/vilo/ports).
std::string PortTableFile();

// Why the table does not count while DEVLINK_PORT_DIR is set, or nothing.
std::string PortDirNote();

struct PortNameChange {
    enum class Result { Done, WrongName, NoDevice, NotInTable, NotWritten };
    Result result = Result::Done;
    std::string text;  // done: the table's new line "COM4=/dev/serial/by-id/..."; else what went wrong
    bool Done() const { return result == Result::Done; }
};

// Gives the device the name COM1 .. COM256 in the port table, by its stable /dev/serial/by-id
// name where it has one; a name the device had in the table before is taken from it, and the
// name's former device loses it. The device must exist.
PortNameChange AssignPortName(const std::string &name, const std::string &device);

// Takes the name out of the port table.
PortNameChange RemovePortName(const std::string &name);

}  // namespace vilo
