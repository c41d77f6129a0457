// SPDX-License-Identifier: GPL-3.0-or-later
// vilo-cli scan: every transmitter on a range of ports and addresses, at one or several rates,
// as a table or as JSON.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/Commands.h"
#include "cli/Device.h"
#include "cli/Signals.h"
#include "comm/LineScan.h"
#include "project/NumberText.h"

namespace vilo::cli {
namespace {

// Rates are tried in the given order. Without --baud the scan uses 9600, and without --timeout it
// uses kScanTimeout.
struct ScanOptions {
    std::vector<int> bauds;  // empty: 9600
    std::optional<int> timeout;
    bool json = false;
};

// The scan's progress on the console's progress line (shown on a terminal only).
class ConsoleScanView : public ScanView {
public:
    // Only the percentage reaches the console. Found transmitters are ignored here because they
    // are printed together from the result at the end.
    explicit ConsoleScanView(ConsoleView &view) : view_(view) {}
    void ShowScanProgress(int percent, const std::string &, int, int) override { view_.ShowProgress(percent); }
    void AddFoundTransmitter(const FoundTransmitter &) override {}

private:
    ConsoleView &view_;
};

// Code points, for lining up columns of Cyrillic text.
std::size_t Width(const std::string &text) {
    std::size_t width = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "Порт" is 8
    // bytes but has a width of 4.
    for (const unsigned char c : text) width += (c & 0xC0) != 0x80;
    return width;
}

// The first row is the header. An unidentified transmitter's serial gets a trailing "?", and its
// sensor column is blank when the sensor number is 0.
std::string Table(const std::vector<FoundTransmitter> &found) {
    std::vector<std::vector<std::string>> rows = {
        {"Порт", "Адрес", "Скорость", "Зав. номер", "Сенсор", "Версия", "Усреднений"}};
    for (const FoundTransmitter &f : found)
        rows.push_back({f.port, FormatReal(f.address), FormatReal(f.baudRate), f.identified ? f.serial : f.serial + "?",
                        f.sensor || f.identified ? FormatReal(f.sensor) : "", f.version, f.averaging});
    // Each column is as wide as its widest cell, header included.
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const auto &row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
    std::ostringstream out;
    for (const auto &row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            // Pads each cell to its column width plus two spaces, leaving the last column
            // unpadded. For example, "Порт" (width 4) in a column of width 6 is followed by 4
            // spaces.
            if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 2, ' ');
        }
        out << line << "\n";
    }
    return out.str();
}

// The result as JSON names it; every other ending of a scan (a refusal, a failed line) is
// "failed".
std::string EndingName(Ending ending) {
    if (ending == Ending::Done) return "found";
    if (ending == Ending::NotFound) return "none";
    if (ending == Ending::Stopped) return "stopped";
    return "failed";
}

// An interrupted scan is reported as "stopped" whatever ending the scan itself recorded. The code
// is passed through unchanged.
std::string Json(const ScanResult &result, bool stopped) {
    nlohmann::json found = nlohmann::json::array();
    for (const FoundTransmitter &f : result.found)
        found.push_back({{"port", f.port},
                         {"address", f.address},
                         {"baud", f.baudRate},
                         {"identified", f.identified},
                         {"serial", f.serial},
                         {"sensor", f.sensor},
                         {"version", f.version},
                         {"averaging", f.averaging}});
    const nlohmann::json document = {{"result", stopped ? "stopped" : EndingName(result.outcome.ending)},
                                     {"code", result.outcome.code},
                                     {"transmitters", found}};
    // The JSON is indented by two spaces and ends with a newline, like the table.
    return document.dump(2) + "\n";
}

int Scan(Program &program, ConsoleView &view, const Options &options, const ScanOptions &scan) {
    // The defaults are COM1 and addresses 0..255. COM numbers become zero-based port indices, so
    // COM1 is index 0.
    const Range ports = options.ports.value_or(Range{1, 1});
    const Range addresses = options.addresses.value_or(Range{0, 255});
    const ScanRange range{.firstPortIndex = ports.first - 1,
                          .lastPortIndex = ports.last - 1,
                          .firstAddress = addresses.first,
                          .lastAddress = addresses.last,
                          .baudRates = scan.bauds.empty() ? std::vector<int>{9600} : scan.bauds,
                          .timeoutMs = scan.timeout.value_or(kScanTimeout)};
    // Problems with the range are reported as usage errors before any port is opened.
    if (const std::string problem = ScanRangeProblem(range); !problem.empty()) throw UsageError(problem);

    ConsoleScanView scanView(view);
    ScanResult result;
    // stoppedBy is nonzero when a signal stopped the scan, and it is passed to InterruptedStatus
    // for the exit status.
    const int stoppedBy = RunInterruptible(program, [&] { result = ScanLine(program.Context(), range, scanView); });
    // The progress line is set back to 0 before the result is written to standard output.
    view.ShowProgress(0);
    // What was found is printed even after an interruption, so a stopped scan still shows its
    // partial result.
    std::cout << (scan.json ? Json(result, stoppedBy != 0) : Table(result.found));
    if (stoppedBy != 0) {
        std::cerr << "Обзор линии остановлен\n";
        return InterruptedStatus(stoppedBy);
    }
    // The "none found" note is written only with the table, because JSON already says "none".
    if (!scan.json && result.found.empty()) std::cerr << "Приборы не найдены\n";
    // An empty result is failure whether no transmitter answered or the ports failed.
    return result.found.empty() ? kFailure : kSuccess;
}

}  // namespace

void AddScanCommand(CommandLine &line) {
    auto options = std::make_shared<Options>();
    auto scan = std::make_shared<ScanOptions>();
    CLI::App &command = line.Add("scan", "find every transmitter on the ports, at one or several rates",
                                 [options, scan] {
                                     return RunOnDevice("scan", *options, DeviceFrom::Search,
                                                        [scan](Program &program, ConsoleView &view,
                                                               const Options &checked) {
                                                            return Scan(program, view, checked, *scan);
                                                        });
                                 });
    AddRangeOption(command, "--ports", options->ports, true, "the ports scanned (default COM1)");
    AddRangeOption(command, "--addresses", options->addresses, false, "the addresses scanned (default 0-255)");
    command
        .add_option_function<std::string>(
            "--baud",
            [scan](const std::string &text) {
                // The value is split on commas and each item is parsed as an integer. Any item
                // that does not parse rejects the whole value, and the message quotes the full
                // text.
                std::stringstream list(text);
                for (std::string item; std::getline(list, item, ',');) {
                    std::int32_t rate = 0;
                    if (!ParseInt(item, rate)) throw UsageError("--baud wants rates such as 9600,19200, not '" + text + "'");
                    scan->bauds.push_back(rate);
                }
            },
            "the rates tried, one after another (default 9600): 300 600 1200 2400 4800 9600 19200")
        ->type_name("B[,B...]");
    // The timeout is left unset when the option is absent, and Scan then falls back to
    // kScanTimeout.
    AddNumberOption(command, "--timeout", scan->timeout, "the wait for each answer in ms, 50..10000 (default 400)");
    command.add_flag("--json", scan->json, "print the transmitters found as JSON");
    AddMapAndYes(command, *options);
    command.footer(Footer(
        "Asks every address of every port at every rate and prints each transmitter of the family that answers, with "
        "its serial and sensor number, version and averaging count (a serial number marked ? was not read whole). "
        "Ctrl-C stops after the address in progress and prints what was found. Exit status 0 when some were found, 1 "
        "when none were or the ports failed, 130 when stopped.",
        {"vilo-cli scan --ports COM1-COM2 --addresses 0-32", "vilo-cli scan --baud 9600,19200 --timeout 150 --json"}));
}

}  // namespace vilo::cli
