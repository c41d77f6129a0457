// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli's command line: one subcommand per command, each with its options, its --help and
// its examples, added by the command's own file (AddReadCommand and the like), so that main
// only lists them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vilo::cli {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;  // the device, the line or a file failed
constexpr int kUsageFailure = 2;

class CommandLine {
public:
    CommandLine();
    ~CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // Adds the command NAME with a one-line summary; RUN gives its exit status once the command line has been read,
    // and throws UsageError for a command line it cannot use. Its options go on the command
    // returned, what it does in full and its examples into its footer (Footer).
    CLI::App &Add(const std::string &name, const std::string &description, std::function<int()> run);

    // Reads the arguments and runs the command given: its exit status; 0 after --help or
    // --version; 2 for a command line that cannot be used (with what is wrong and the allowed
    // values on standard error).
    int Run(int argc, const char *const *argv);

private:
    int Dispatch();
    std::string HelpHint() const;

    std::unique_ptr<CLI::App> app_;
    std::vector<std::pair<CLI::App *, std::function<int()>>> commands_;
};

// The footer of a command's --help: what it does (wrapped at 80 columns), then "Examples:" and
// one example a line.
std::string Footer(const std::string &about, const std::vector<std::string> &examples);

}  // namespace vilo::cli
