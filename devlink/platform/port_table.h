// SPDX-License-Identifier: LGPL-2.1-or-later
// COM names on Linux: which device path stands behind "COMn".
//
// Resolution of COMn, first match wins:
//   1. DEVLINK_PORT_DIR set (and not empty): $DEVLINK_PORT_DIR/COMn and nothing else (tests,
//      the simulator);
//   2. the user's port table, $XDG_CONFIG_HOME/vilo/ports (~/.config/vilo/ports), lines
//      "COMn=/dev/serial/by-id/...";
//   3. /dev/COMn, a udev link a user made (also when dangling: then a missing port);
//   4. an automatic name: the adapters present (/dev/serial/by-id/* by name, then ttyUSB* and
//      ttyACM* that no by-id link names) take the numbers after the built-in UARTs, skipping
//      numbers the table or a /dev/COMn link holds;
//   5. /dev/ttyS<n-1>.
// DEVLINK_TEST_ROOT, for tests only, puts a directory in front of /dev and /sys, so that
// adapters can be played by symlinks.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devlink::platform::ports {

inline constexpr unsigned kLastPort = 256;

// "COMn" with n = 1 .. 256 written without leading zeros; nullopt for anything else.
std::optional<unsigned> NumberOfName(const std::string &name);

std::string TableFile();

// The table's entries; a missing file is an empty table, lines that are no "COMn=path" are
// skipped.
std::map<unsigned, std::string> ReadTable();
// Writes the table, creating its folder; false with problem set when it cannot.
bool WriteTable(const std::map<unsigned, std::string> &table, std::string &problem);

enum class Source { PortDir, Table, Link, Automatic, BuiltIn };

struct Port {
    unsigned number = 0;
    std::string device;       // the path the library opens
    std::string description;  // maker, model and serial number where sysfs or the by-id name tells them
    Source source = Source::BuiltIn;
};

// Every COM name that stands for a device present (or a table entry, present or not), in
// ascending number.
std::vector<Port> ListPorts();

// The device path of COMn by the order above.
std::string DevicePath(unsigned number);

// The COM name whose device is the same file as path (links followed), if any.
std::optional<unsigned> NumberOfDevice(const std::string &path);

// The stable name of a device: its /dev/serial/by-id link where it has one, else path.
std::string StableName(const std::string &path);

}  // namespace devlink::platform::ports
