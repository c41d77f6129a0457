// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include "project/NumberText.h"
#include "comm/Devices.h"

namespace vilo::cli {
namespace {

// The option's name goes into the message, so the user sees which flag held the text that ParseInt
// did not take; the UsageError ends the command before anything is opened.
int Number(const std::string &option, const std::string &text) {
    std::int32_t value = 0;
    if (!ParseInt(text, value)) throw UsageError(option + " wants a number, not '" + text + "'");
    return value;
}

// "1-5", "7" or "COM1-COM3".
Range RangeOf(const std::string &option, const std::string &text, bool ports) {
    // With PORTS set each bound must begin with "COM", tested as a prefix by rfind at position 0,
    // and only the rest is parsed: "COM3" gives 3, while "ttyUSB0" is refused with the example
    // form.
    auto strip = [&](std::string part) {
        if (ports) {
            if (part.rfind("COM", 0) != 0) throw UsageError(option + " wants ports such as COM1-COM2");
            part = part.substr(3);
        }
        return Number(option, part);
    };
    // Text before the first dash is the first bound and text after it the last; without a dash
    // both bounds are the same number, so "1-5" gives {1, 5}, "COM1-COM3" gives {1, 3} and "7"
    // gives {7, 7}.
    const auto dash = text.find('-');
    const int first = strip(text.substr(0, dash));
    const int last = dash == std::string::npos ? first : strip(text.substr(dash + 1));
    return {first, last};
}

// A rate the program lists and the library takes (its rates are 16-bit).
bool UsableRate(int baud) { return BaudListIndex(baud) >= 0 && baud <= 65535; }

// Digits only, so a sign or a space is refused before ParseInt runs; the value must then be 255 at
// most, so "256" and "-1" both fail.
void CheckAddress(const std::string &option, const std::string &text) {
    std::int32_t value = -1;
    if (text.find_first_not_of("0123456789") != std::string::npos || !ParseInt(text, value) || value > 255)
        throw UsageError(option + " must be an address 0..255, not '" + text + "'");
}

}  // namespace

// The callback writes through a reference to TARGET, so the Options it belongs to must outlive the
// parse; with TakeLast a repeated option keeps its last value, and a text that is no number throws
// from inside the callback.
void AddNumberOption(CLI::App &command, const std::string &name, std::optional<int> &target,
                     const std::string &description) {
    command
        .add_option_function<std::string>(
            name, [&target, name](const std::string &text) { target = Number(name, text); }, description)
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void AddTextOption(CLI::App &command, const std::string &name, std::optional<std::string> &target,
                   const std::string &description, const std::string &typeName) {
    command.add_option_function<std::string>(name, [&target](const std::string &text) { target = text; }, description)
        ->type_name(typeName)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The placeholder shown in the help follows PORTS; the text is split and checked by RangeOf while
// the command line is parsed.
void AddRangeOption(CLI::App &command, const std::string &name, std::optional<Range> &target, bool ports,
                    const std::string &description) {
    command
        .add_option_function<std::string>(
            name, [&target, name, ports](const std::string &text) { target = RangeOf(name, text, ports); },
            description)
        ->type_name(ports ? "COMa-COMb" : "A-B")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The port text is stored as given here; the check of its COM name happens later, before the port
// is opened.
void AddLinkOptions(CLI::App &command, Options &options) {
    AddTextOption(command, "--port", options.port,
                  "the port: COM1..COM256 or a device path such as /dev/ttyUSB0", "PORT");
    AddNumberOption(command, "--address", options.address, "the transmitter's bus address, 0..255");
    AddNumberOption(command, "--baud", options.baud, "the baud rate, 9600 unless given: 300 600 1200 2400 4800 9600 19200");
}

void AddProjectOption(CLI::App &command, Options &options, const std::string &description) {
    AddTextOption(command, "--project", options.project, description, "FILE.prj");
}

void AddMapAndYes(CLI::App &command, Options &options) {
    AddTextOption(command, "--map", options.map,
                  "the memory map (default: the program's; see README), named on standard error",
                  "FILE");
    command.add_flag("-y,--yes", options.yes, "answer every question with yes");
}

// The numeric address goes back through the text check, so a negative one fails on its '-' sign
// and one above 255 fails on its value; both rates are checked in one loop that names the flag
// that is wrong.
void CheckValues(const Options &options) {
    if (options.address) CheckAddress("--address", std::to_string(*options.address));
    if (options.newAddress) CheckAddress("--new-address", *options.newAddress);
    for (const auto &[option, baud] : {std::pair{"--baud", options.baud}, std::pair{"--new-baud", options.newBaud}}) {
        if (baud && !UsableRate(*baud))
            throw UsageError(std::string(option) + " must be one of 300 600 1200 2400 4800 9600 19200, not " +
                             std::to_string(*baud));
    }
}

}  // namespace vilo::cli
