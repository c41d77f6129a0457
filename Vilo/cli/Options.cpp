// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Options.h"

#include <utility>

#include "project/NumberText.h"

namespace vilo::cli {

const char *const kUsage = R"(usage: vilo-cli COMMAND [options]

Commands:
  search    [--ports COM1-COM2] [--addresses 1-5] [--baud 9600]
            finds the first transmitter, prints what was found and its settings;
            exit status 0 when one was found, 1 when not
  check     --port COMn --address N [--baud B]
            asks the transmitter to identify itself; 0 when it answers
  read      --port COMn --address N [--baud B] [--save FILE.prj]
            identifies the transmitter as search does, reads the settings and
            prints them as Key=value lines (nothing when the read failed)
  write     --project FILE.prj [--yes]
            writes the project's parameters into its transmitter
  set-link  --port COMn --address N --baud B --new-address N2 --new-baud B2 [--yes]
            reads the transmitter's settings (its pressure-source flag travels with
            the speed), shows the old and new address and rate, asks, then gives it
            the new bus address and baud rate
  ports     [assign COMn DEVICE | remove COMn]
            lists every COM name with its device, its source (the port table, a
            udev link /dev/COMn, an automatic name, a built-in UART) and the
            adapter's maker, model and serial number; assign gives a device a COM
            name in the port table (~/.config/vilo/ports, by its /dev/serial/by-id
            name where it has one), remove takes a name out of the table
  poll      --port COMn --address N [--baud B] [--cycles K] [--csv FILE]
            measures until K cycles are shown or Ctrl-C: a header with the units,
            then one line per cycle with the time (ISO 8601, offset from UTC),
            W code, U code, T, Rh, Td, a, d, ADC code, P (also as CSV);
            0 when ended so, 1 when it stopped on errors or the port failed

Everywhere:
  --project FILE.prj  the device comes from the project; the flags override it
  --port, --address   the device counts as present on that port and address;
                      --port takes COM1..COM256 or a device path (/dev/ttyUSB0)
  --baud B            the baud rate (default 9600): 300 600 1200 2400 4800 9600 19200
  --opt=value         is the same as --opt value
Addresses are 0..255; a wrong address, rate or port is a wrong command line
(status 2) and nothing is sent.
  --map FILE          the memory map (default: Memory_Map/map.ini beside the program;
                      installed: ~/.config/vilo/map.ini, /etc/vilo/map.ini or
                      /usr/share/vilo/map.ini, the first that exists); the map
                      loaded is named on standard error
  --yes               answer every question with yes
  --version
  --help
Error-log lines go to standard error, progress too when it is a terminal.
Exit status: 0 success, 1 failure, 2 wrong command line, 128 + the signal (130 for
Ctrl-C) when a signal stopped a command other than poll after its step in progress.
)";

namespace {

int Number(const std::string &option, const std::string &text) {
    std::int32_t value = 0;
    if (!ParseInt(text, value)) throw UsageError(option + " wants a number, not '" + text + "'");
    return value;
}

// "1-5", "7" or "COM1-COM3".
Range RangeOf(const std::string &option, std::string text, bool ports) {
    auto strip = [&](std::string part) {
        if (ports) {
            if (part.rfind("COM", 0) != 0) throw UsageError(option + " wants ports such as COM1-COM2");
            part = part.substr(3);
        }
        return Number(option, part);
    };
    const auto dash = text.find('-');
    const int first = strip(text.substr(0, dash));
    const int last = dash == std::string::npos ? first : strip(text.substr(dash + 1));
    return {first, last};
}

}  // namespace

Options ParseOptions(const std::vector<std::string> &arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // "--opt=value" is "--opt value".
        const std::size_t equals = arguments[i].rfind("--", 0) == 0 ? arguments[i].find('=') : std::string::npos;
        const std::string argument = arguments[i].substr(0, equals);
        std::optional<std::string> attached;
        if (equals != std::string::npos) attached = arguments[i].substr(equals + 1);
        auto value = [&]() -> std::string {
            if (attached) return *std::exchange(attached, std::nullopt);
            if (i + 1 >= arguments.size()) throw UsageError(argument + " wants a value");
            return arguments[++i];
        };
        if (argument == "--help" || argument == "-h") options.help = true;
        else if (argument == "--version") options.version = true;
        else if (argument == "--yes" || argument == "-y") options.yes = true;
        else if (argument == "--project") options.project = value();
        else if (argument == "--port") options.port = value();
        else if (argument == "--map") options.map = value();
        else if (argument == "--save") options.save = value();
        else if (argument == "--csv") options.csv = value();
        else if (argument == "--address") options.address = Number(argument, value());
        else if (argument == "--baud") options.baud = Number(argument, value());
        else if (argument == "--new-address") options.newAddress = value();
        else if (argument == "--new-baud") options.newBaud = Number(argument, value());
        else if (argument == "--cycles") options.cycles = Number(argument, value());
        else if (argument == "--ports") options.ports = RangeOf(argument, value(), true);
        else if (argument == "--addresses") options.addresses = RangeOf(argument, value(), false);
        else if (argument.rfind("-", 0) == 0) throw UsageError("unknown option " + argument);
        else if (options.command.empty()) options.command = argument;
        else if (options.command == "ports") options.operands.push_back(argument);
        else throw UsageError("unexpected argument " + argument);
        if (attached) throw UsageError(argument + " takes no value");
    }
    return options;
}

}  // namespace vilo::cli
