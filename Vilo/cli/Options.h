// SPDX-License-Identifier: GPL-3.0-or-later
// The values of vilo-cli's command line that the commands share, and the options that set them.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace vilo::cli {

struct Range {
    int first = 0, last = 0;
};

struct Options {
    std::optional<std::string> project, port, map, save;
    std::optional<int> address, baud;
    std::optional<Range> ports, addresses;
    std::optional<std::string> newAddress;
    std::optional<int> newBaud;
    std::optional<int> cycles;
    std::optional<std::string> csv;
    bool yes = false;
};

// A command line that cannot be used: exit status 2, and nothing is opened or sent.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The option NAME ("--cycles") with a whole number; a text that is none is a usage error.
void AddNumberOption(CLI::App &command, const std::string &name, std::optional<int> &target,
                     const std::string &description);
// The option NAME with a text.
void AddTextOption(CLI::App &command, const std::string &name, std::optional<std::string> &target,
                   const std::string &description, const std::string &typeName);
// "--ports COM1-COM2" and "--addresses 1-5" (a single "7" is a range of one).
void AddRangeOption(CLI::App &command, const std::string &name, std::optional<Range> &target, bool ports,
                    const std::string &description);

// --port, --address and --baud: the transmitter on the line.
void AddLinkOptions(CLI::App &command, Options &options);
// --project FILE.prj.
void AddProjectOption(CLI::App &command, Options &options, const std::string &description);
// --map FILE and --yes, which every command that talks to a transmitter takes.
void AddMapAndYes(CLI::App &command, Options &options);

// Every value that would reach the wire, checked before anything is opened: addresses 0..255,
// rates from the program's list that the library takes. Throws UsageError naming the allowed
// values.
void CheckValues(const Options &options);

}  // namespace vilo::cli
