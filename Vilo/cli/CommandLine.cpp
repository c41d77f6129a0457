// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>
#include <iostream>

#include "cli/Options.h"

namespace vilo::cli {
namespace {

constexpr const char *kFooter = R"(Run 'vilo-cli COMMAND --help' for a command's options and examples.
Options take their value as '--opt value' or '--opt=value'. Addresses are 0..255; a wrong
address, rate or port is a wrong command line and nothing is sent. Error-log lines go to
standard error, progress too when it is a terminal.

Exit status:
  0    success
  1    the device, the line or a file failed (the transmitter not found or not answering,
       a port that does not open, a refused write, an unanswered question)
  2    wrong command line: an unknown command or option, a value not allowed
  130  stopped by the user (Ctrl-C; 128 + the signal's number for other signals) before
       the command was done; poll ends with 0 when stopped so)";

}  // namespace

CommandLine::CommandLine() : app_(std::make_unique<CLI::App>("vilo-cli: VILO-10 transmitters from the console: "
                                                              "search, check, read, write, set-link, poll, ports",
                                                              "vilo-cli")) {
    app_->set_version_flag("--version", "vilo-cli " VILO_VERSION, "print the version and exit");
    // At most one command may be given, and none is also allowed, so that Dispatch can answer a
    // bare "vilo-cli" with the help.
    app_->require_subcommand(0, 1);
    app_->get_formatter()->column_width(28);
}

CommandLine::~CommandLine() = default;

// The subcommand stays owned by app_. Its pointer is kept with RUN so that Dispatch and HelpHint
// can tell which command the parser read.
CLI::App &CommandLine::Add(const std::string &name, const std::string &description, std::function<int()> run) {
    CLI::App *command = app_->add_subcommand(name, description);
    commands_.emplace_back(command, std::move(run));
    return *command;
}

// "vilo-cli read --help" after a wrong read, "vilo-cli --help" before a command.
std::string CommandLine::HelpHint() const {
    // The first command, in the order of adding, that the parser marked as read names the hint;
    // with none, the general help is suggested.
    for (const auto &entry : commands_)
        if (entry.first->parsed()) return "Try 'vilo-cli " + entry.first->get_name() + " --help'.";
    return "Try 'vilo-cli --help'.";
}

// At most one command can be parsed, so the first match is the only one. With none given, the full
// help goes to standard output and the status is 2.
int CommandLine::Dispatch() {
    for (const auto &[command, run] : commands_)
        if (command->parsed()) return run();
    std::cout << app_->help();
    return kUsageFailure;
}

int CommandLine::Run(int argc, const char *const *argv) {
    app_->footer(kFooter);  // after the commands, which would inherit it
    try {
        app_->parse(argc, argv);
        return Dispatch();
    } catch (const CLI::Success &done) {  // --help, --version
        // CLI11 prints the help or version for this exception and gives its exit code, which is 0.
        return app_->exit(done);
    } catch (const CLI::ParseError &error) {
        std::cerr << "vilo-cli: " << error.what() << "\n" << HelpHint() << "\n";
        return kUsageFailure;
    } catch (const UsageError &error) {
        std::cerr << "vilo-cli: " << error.what() << "\n" << HelpHint() << "\n";
        return kUsageFailure;
    }
}

// Wraps greedily on single spaces. For example, a line of 78 characters followed by the word "abc"
// needs 78 + 1 + 3 = 82 > 80 columns, so "abc" starts a new line. A word longer than 80 is left
// whole on a line of its own.
std::string Footer(const std::string &about, const std::vector<std::string> &examples) {
    constexpr std::size_t kWidth = 80;
    std::string text, line;
    std::size_t start = 0;
    while (start < about.size()) {
        std::size_t end = about.find(' ', start);
        if (end == std::string::npos) end = about.size();
        const std::string word = about.substr(start, end - start);
        // The empty-line test keeps an over-long first word from producing an empty line before
        // it.
        if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        // This skips the space. After the last word, end equals the size, so start passes it and
        // the loop ends.
        start = end + 1;
    }
    // The last line is always added, so an empty ABOUT still gives a blank line before
    // "Examples:".
    text += line + "\n\nExamples:\n";
    for (const auto &example : examples) text += "  " + example + "\n";
    return text;
}

}  // namespace vilo::cli
