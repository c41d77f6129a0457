// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Poll.h"

#include <CLI/CLI.hpp>

#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "cli/Device.h"
#include "cli/PortAdvice.h"
#include "cli/Signals.h"
#include "comm/devlink_layer.h"
#include "measure/Thread.h"

namespace vilo::cli {
namespace {

constexpr int kCellWidth = 10;

// The columns after the time, with their units; W, U and the ADC value are raw codes.
constexpr std::array<const char *, 9> kColumns = {"W код", "U код", "T, °C", "Rh, %", "Td, °C",
                                                  "a, г/м³", "d, ppm", "Код АЦП", "P, кПа"};
constexpr std::array<bool, 9> kRawCode = {true, true, false, false, false, false, false, true, false};
constexpr const char *kCsvHeader = "time,W (code),U (code),T (°C),Rh (%),Td (°C),a (g/m³),d (ppm),ADC (code),P (kPa)";

// Local time with milliseconds and its offset from UTC, ISO 8601: "2025-03-14T09:26:53.589+03:00".
std::string TimeText(Clock::time_point moment) {
    const std::time_t seconds = Clock::to_time_t(moment);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
    char zone[8] = "";
    std::string offset(zone, std::strftime(zone, sizeof zone, "%z", &local));  // "+0300"
    if (offset.size() == 5) offset = offset.substr(0, 3) + ':' + offset.substr(3);
    return text + offset;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// A raw code as the integer it is: "21064.0000" gives "21064".
std::string CellText(const std::string &cell, std::size_t column) {
    const std::string_view text = Trimmed(cell);
    const std::size_t point = text.find('.');
    if (column >= kRawCode.size() || !kRawCode[column] || point == std::string_view::npos ||
        text.find_first_not_of('0', point + 1) != std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(0, point));
}

// Characters, not bytes: the units are UTF-8.
std::size_t Width(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

void AppendCell(std::string &line, std::string_view cell) {
    line += ' ';
    if (Width(cell) < kCellWidth) line.append(kCellWidth - Width(cell), ' ');
    line += cell;
}

std::string ConsoleHeader(std::size_t timeWidth) {
    std::string line = "время";
    line.append(timeWidth > Width(line) ? timeWidth - Width(line) : 0, ' ');
    for (const char *column : kColumns) AppendCell(line, column);
    return line;
}

std::string ConsoleLine(const PassReport &pass) {
    std::string line = TimeText(pass.end);
    for (std::size_t i = 0; i < pass.cells.size(); ++i) AppendCell(line, CellText(pass.cells[i], i));
    return line;
}

std::string CsvLine(const PassReport &pass) {
    std::string line = TimeText(pass.end);
    for (std::size_t i = 0; i < pass.cells.size(); ++i) {
        line += ',';
        line += CellText(pass.cells[i], i);
    }
    return line;
}

int Poll(Program &program, ConsoleView &, const Options &options) {
    if (options.cycles && *options.cycles < 1) throw UsageError("--cycles wants a number of 1 or more");
    const TDevice device = program.device.Get();
    if (!device.Present) {
        std::cerr << "Прибор не найден: задайте --port и --address или проект с найденным прибором\n";
        return kFailure;
    }

    std::ofstream csv;
    if (options.csv) {
        csv.open(*options.csv, std::ios::out | std::ios::trunc);
        if (csv) csv << kCsvHeader << '\n' << std::flush;
        if (!csv) {
            std::cerr << "Невозможно записать файл " << *options.csv << "\n";
            return kFailure;
        }
    }

    HeldSignals signals;  // before the job's thread, which inherits the mask
    Measurement &measurement = program.measurement;
    const int cycles = options.cycles.value_or(0);
    int shown = 0;  // on the job's thread only
    std::atomic<bool> csvFailed{false};
    measurement.OnPass([&](const PassReport &pass) {
        if (!pass.complete) return;
        const std::string line = ConsoleLine(pass);
        if (shown == 0) std::cout << ConsoleHeader(TimeText(pass.end).size()) << '\n';
        std::cout << line << '\n' << std::flush;
        if (options.csv && !csvFailed) {
            csv << CsvLine(pass) << '\n' << std::flush;
            if (!csv) {
                std::cerr << "Невозможно записать файл " << *options.csv << "\n";
                csvFailed = true;
                measurement.RequestStop();
            }
        }
        if (++shown == cycles) measurement.RequestStop();
    });
    if (!measurement.Start({})) {
        std::cerr << "Измерение не запущено\n";
        return kFailure;
    }
    while (measurement.Running())
        if (signals.Wait() != 0) measurement.RequestStop();
    measurement.Wait();

    switch (measurement.LastRunEnd()) {
    case RunEnd::Stopped: return csvFailed ? kFailure : kSuccess;
    case RunEnd::PortFailed:
        // A refused rate or address has its error-log line already.
        if (program.screen.ErrorLines() == 0)
            std::cerr << ResultCodeText(measurement.PortFailureCode(), device.ParentPort).Text << "\n";
        if (const std::string advice = PortAdvice(device.ParentPort, measurement.PortFailureCode()); !advice.empty())
            std::cerr << advice << "\n";
        return kFailure;
    default: return kFailure;
    }
}

}  // namespace

void AddPollCommand(CommandLine &line) {
    auto options = std::make_shared<Options>();
    CLI::App &command = line.Add(
        "poll",
        "measure and print one line per cycle (also as CSV)",
        [options] { return RunOnDevice("poll", *options, DeviceFrom::LinkOrProject, Poll); });
    AddLinkOptions(command, *options);
    AddProjectOption(command, *options, "the transmitter of the project (the options above override it)");
    AddNumberOption(command, "--cycles", options->cycles, "stops after this many complete cycles (1 or more)");
    AddTextOption(command, "--csv", options->csv, "also writes the lines into this CSV file", "FILE");
    AddMapAndYes(command, *options);
    command.footer(Footer("Measures until --cycles cycles are shown or Ctrl-C: a header with the units, then one "
                          "line per cycle with the time (ISO 8601, offset from UTC), W code, U code, T, Rh, Td, a, "
                          "d, ADC code and P. Exit status 0 when ended so, 1 when it stopped on errors or the "
                          "port failed.",
                          {"vilo-cli poll --port COM1 --address 3",
                             "vilo-cli poll --project boiler.prj --cycles 10 --csv boiler.csv"}));
}

}  // namespace vilo::cli
