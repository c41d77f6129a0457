#include "cli/Poll.h"
#include "cli/PortAdvice.h"

#include "cli/Signals.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "comm/devlink_layer.h"
#include "measure/Thread.h"

namespace vilo::cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kCellWidth = 10;

constexpr const char *kCsvHeader = "time,W,U,T,Rh,Td,a,d,ADC,P";

// Local time with milliseconds: "2025-03-14 09:26:53.589".
std::string TimeText(Clock::time_point moment) {
    const std::time_t seconds = Clock::to_time_t(moment);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return text;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

std::string ConsoleLine(const PassReport &pass) {
    std::string line = TimeText(pass.end);
    for (const std::string &cell : pass.cells) {
        line += ' ';
        if (cell.size() < kCellWidth) line.append(kCellWidth - cell.size(), ' ');
        line += cell;
    }
    return line;
}

std::string CsvLine(const PassReport &pass) {
    std::string line = TimeText(pass.end);
    for (const std::string &cell : pass.cells) {
        line += ',';
        line += Trimmed(cell);
    }
    return line;
}

}  // namespace

int Poll(Program &program, const Options &options) {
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
        std::cout << ConsoleLine(pass) << '\n' << std::flush;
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

}  // namespace vilo::cli
