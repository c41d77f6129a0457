// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Poll.h"

#include <CLI/CLI.hpp>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Device.h"
#include "cli/PollLines.h"
#include "cli/PortAdvice.h"
#include "cli/Signals.h"
#include "comm/ReadSettings.h"
#include "comm/devlink_layer.h"
#include "measure/Thread.h"
#include "project/NumberText.h"

namespace vilo::cli {
namespace {

// Each value column is right-aligned to at least this many characters, after one separating space.
constexpr int kCellWidth = 10;

// The columns after the time, with their units; W, U and the ADC value are raw codes.
constexpr std::array<const char *, 9> kColumns = {"W код", "U код", "T, °C", "Rh, %", "Td, °C",
                                                  "a, г/м³", "d, ppm", "Код АЦП", "P, кПа"};
// Matches kColumns entry for entry: true for W, U and the ADC value, whose all-zero fraction
// CellText drops.
constexpr std::array<bool, 9> kRawCode = {true, true, false, false, false, false, false, true, false};
// Ten CSV columns: the time, then the nine values in the order of kColumns, with the units spelled
// out in English.
constexpr const char *kCsvHeader = "time,W (code),U (code),T (°C),Rh (%),Td (°C),a (g/m³),d (ppm),ADC (code),P (kPa)";

// Only leading spaces are removed; trailing text is kept as it is.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// A raw code as the integer it is: "21064.0000" gives "21064".
std::string CellText(const std::string &cell, std::size_t column) {
    // The text stays as it is for a column past the table, a column that is no raw code, a text
    // with no point, or a fraction that has any non-zero digit: "21064.5000" stays, while
    // "21064.0000" and "21064." both give "21064".
    const std::string_view text = Trimmed(cell);
    const std::size_t point = text.find('.');
    if (column >= kRawCode.size() || !kRawCode[column] || point == std::string_view::npos ||
        text.find_first_not_of('0', point + 1) != std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(0, point));
}

// Characters, not bytes: the units are UTF-8.
std::size_t Width(std::string_view text) {
    // Counts each byte that is no UTF-8 continuation byte (10xxxxxx), so "°C" counts 2 characters,
    // not its 3 bytes.
    std::size_t width = 0;
    for (const char c : text) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

// A cell 5 characters wide gets 1 + 5 spaces before it; a cell of 10 or more characters gets only
// the one separating space.
void AppendCell(std::string &line, std::string_view cell) {
    line += ' ';
    if (Width(cell) < kCellWidth) line.append(kCellWidth - Width(cell), ' ');
    line += cell;
}

// "время" is padded to the width of a time text, so the header's columns start where the values of
// each line start; a TIMEWIDTH under 5 adds no padding.
std::string ConsoleHeader(std::size_t timeWidth) {
    std::string line = "время";
    line.append(timeWidth > Width(line) ? timeWidth - Width(line) : 0, ' ');
    for (const char *column : kColumns) AppendCell(line, column);
    return line;
}

// Each cell is placed under its header column; cells past the ninth are still printed, without
// raw-code trimming.
std::string ConsoleLine(const PassReport &pass) {
    std::string line = IsoTimeText(pass.end);
    for (std::size_t i = 0; i < pass.cells.size(); ++i) AppendCell(line, CellText(pass.cells[i], i));
    return line;
}

// Cells go out unpadded and unquoted, separated by commas, after the same end time that the
// console line shows.
std::string CsvLine(const PassReport &pass) {
    std::string line = IsoTimeText(pass.end);
    for (std::size_t i = 0; i < pass.cells.size(); ++i) {
        line += ',';
        line += CellText(pass.cells[i], i);
    }
    return line;
}

// A CSV file that is there already is overwritten only when the user says so.
bool MayWriteCsv(ConsoleView &view, const std::string &file) {
    // Overload with an error code: a failed check counts as no file, so the CSV file is then
    // written without a question.
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return true;
    // Answering no leaves the file untouched and stops before the transmitter is opened.
    if (view.Ask("Файл " + file + " уже есть.\nПерезаписать его?")) return true;
    std::cerr << "Файл " << file << " не перезаписан: измерение не начато\n";
    return false;
}

// Without a project the device's own settings are read first: the gas pressure and its source
// (keyed in or measured) that the moisture content is computed with are the transmitter's.
int ReadDeviceFirst(Program &program) {
    Outcome read;
    // The read runs on a runner, so Ctrl-C stops it in order; STOPPEDBY is 0 unless a signal came.
    const int stoppedBy = RunInterruptible(program, [&] { read = ReadSettingsJob(program.Context()); });
    if (read.Succeeded()) return kSuccess;
    std::cerr << "Настройки прибора не прочитаны: измерение не начато\n";
    // Advised puts what to do about the port on standard error and passes on the status, which
    // StatusOf turns into the signal's status when a signal came first.
    return Advised(program, read, StatusOf(read, stoppedBy));
}

// A line every INTERVAL at the most: the first complete pass that ends that long after the
// last one shown.
class Pacing {
public:
    // With an interval of 0, end - last_ is never below 0, so every complete pass is due.
    explicit Pacing(std::chrono::seconds interval) : interval_(interval) {}
    // With 60 seconds, passes that end at 0, 25, 50 and 65 seconds show only those at 0 and 65;
    // the next shown line must end at 125 seconds or later, counted from the last pass shown.
    bool Due(Clock::time_point end) {
        if (shown_ && end - last_ < interval_) return false;
        shown_ = true;
        last_ = end;
        return true;
    }

private:
    std::chrono::seconds interval_;
    bool shown_ = false;
    Clock::time_point last_{};
};

}  // namespace

// The console layout is also used by PollLines for several transmitters.
std::string PollHeader(std::size_t timeWidth) { return ConsoleHeader(timeWidth); }
std::string PollLine(const PassReport &pass) { return ConsoleLine(pass); }

namespace {

// Order of steps: the device must be present, the CSV question comes before the transmitter is
// touched, and without a project its settings are read before the record is copied.
int Poll(Program &program, ConsoleView &view, const Options &options) {
    if (!program.device.Get().Present) {
        std::cerr << "Прибор не найден: задайте --port и --address или проект с найденным прибором\n";
        return kFailure;
    }
    if (options.csv && !MayWriteCsv(view, *options.csv)) return kFailure;
    if (!options.project)
        if (const int status = ReadDeviceFirst(program); status != kSuccess) return status;
    // Copied after the settings were read; the port name used in the failure messages below comes
    // from this copy.
    const TDevice device = program.device.Get();

    std::ofstream csv;
    if (options.csv) {
        // Truncates and writes the header at once, so a file that cannot be opened or written
        // fails before the measurement starts.
        csv.open(*options.csv, std::ios::out | std::ios::trunc);
        if (csv) csv << kCsvHeader << '\n' << std::flush;
        if (!csv) {
            std::cerr << "Невозможно записать файл " << *options.csv << "\n";
            return kFailure;
        }
    }

    HeldSignals signals;  // before the job's thread, which inherits the mask
    Measurement &measurement = program.measurement;
    // 0 means no limit: shown becomes 1 on the first line, so ++shown never equals 0.
    const int cycles = options.cycles.value_or(0);
    int shown = 0;  // on the job's thread only
    // The pacing's interval is 0 unless --interval was given, so every complete pass prints a
    // line.
    Pacing pacing(std::chrono::seconds(options.interval.value_or(0)));
    // Atomic because the job's thread sets it and the main thread reads it after the run has
    // ended.
    std::atomic<bool> csvFailed{false};
    // Runs on the job's thread for each pass; incomplete passes and passes that Pacing holds back
    // print nothing and do not count toward --cycles.
    measurement.OnPass([&](const PassReport &pass) {
        if (!pass.complete || !pacing.Due(pass.end)) return;
        const std::string line = ConsoleLine(pass);
        // The header comes just before the first line and is sized to that line's time text.
        if (shown == 0) std::cout << ConsoleHeader(IsoTimeText(pass.end).size()) << '\n';
        std::cout << line << '\n' << std::flush;
        if (options.csv && !csvFailed) {
            csv << CsvLine(pass) << '\n' << std::flush;
            if (!csv) {
                std::cerr << "Невозможно записать файл " << *options.csv << "\n";
                csvFailed = true;
                // A failed write stops the whole run; csvFailed keeps later passes from writing
                // and turns the Stopped end into exit status 1.
                measurement.RequestStop();
            }
        }
        // With --cycles 3 the third shown line asks the run to stop; the run ends after the step
        // in progress.
        if (++shown == cycles) measurement.RequestStop();
    });
    // When the run does not start, the CSV file keeps only its header.
    if (!measurement.Start({})) {
        std::cerr << "Измерение не запущено\n";
        return kFailure;
    }
    // Only the main thread takes the held signals; a return of 0 just loops back to test Running
    // again.
    while (measurement.Running())
        if (signals.Wait() != 0) measurement.RequestStop();
    // Waits for the job's thread to finish before its end is read.
    measurement.Wait();

    // Stopped covers --cycles, a signal and a CSV failure, so a signal gives 0 here rather than
    // the signal's status.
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

// The options of poll beyond those of one transmitter: several of them, and the broker.
struct PollExtras {
    // Every --project given, in order; poll binds them here rather than to Options::project.
    std::vector<std::string> projects;
    std::optional<std::string> devices;
    std::optional<std::string> mqtt, mqttUser, mqttPassword, mqttCredentials, mqttCaFile;
    std::optional<int> mqttQueue;
    // Kept as text so that fractions such as 0.5 can be given; BrokerSettings checks its range.
    std::optional<std::string> mqttDrain;
};

// Several transmitters, or a broker: the line jobs. The program given has only the memory map.
int PollSeveral(const Program &program, const Options &options, const PollExtras &extras) {
    // Targets are kept in the order they were named: projects first, then the device list's lines,
    // then the --port and --address pair.
    PollLinesOptions run{.cycles = options.cycles};
    for (const std::string &project : extras.projects) run.targets.push_back({.project = project, .origin = project});
    if (extras.devices)
        for (PollTarget &target : ReadDeviceList(*extras.devices)) run.targets.push_back(std::move(target));
    // The two flags count only together, as one more transmitter; either flag alone is a usage
    // error.
    if (options.port || options.address) {
        if (!options.port || !options.address) throw UsageError("poll wants --port and --address together");
        // The origin names this transmitter in messages until its record gives it a PORT/ADDRESS
        // name, such as "COM1/3".
        run.targets.push_back({.port = options.port, .address = options.address, .baud = options.baud,
                               .origin = *options.port + "/" + std::to_string(*options.address)});
    }
    if (extras.mqtt) {
        MqttOptions mqtt{.url = *extras.mqtt, .user = extras.mqttUser, .password = extras.mqttPassword,
                         .credentialsFile = extras.mqttCredentials, .caFile = extras.mqttCaFile};
        if (extras.mqttQueue) {
            if (*extras.mqttQueue < 1) throw UsageError("--mqtt-queue wants a number of 1 or more");
            mqtt.queueLimit = static_cast<std::size_t>(*extras.mqttQueue);
        }
        if (extras.mqttDrain) {
            // Only whether ParseReal takes the text is checked here; BrokerSettings later holds
            // the seconds to 0..3600.
            double seconds = -1;
            if (!ParseReal(*extras.mqttDrain, seconds)) throw UsageError("--mqtt-drain wants seconds, such as 5 or 0.5");
            mqtt.drainSeconds = seconds;
        }
        run.mqtt = mqtt;
    }
    // Only the memory map and places are passed on; PollLines builds a Program of its own for each
    // transmitter.
    return PollLines(program.map, program.places, run);
}

}  // namespace

void AddPollCommand(CommandLine &line) {
    // Shared so that the command's callback and the option callbacks, which write into *options
    // and *extras, keep them alive after this function returns.
    auto options = std::make_shared<Options>();
    auto extras = std::make_shared<PollExtras>();
    CLI::App &command = line.Add(
        "poll", "measure and print one line per cycle (also as CSV), or publish it on MQTT", [options, extras] {
            if (options->cycles && *options->cycles < 1) throw UsageError("--cycles wants a number of 1 or more");
            // An interval above 86400 seconds is refused, so lines come at least once a day.
            if (options->interval && (*options->interval < 1 || *options->interval > 86400))
                throw UsageError("--interval wants seconds, 1 .. 86400");
            // Each --project counts once, a --devices file counts once however many lines it
            // holds, and the --port/--address pair counts once; one --project with --port gives 2,
            // so that run takes the several-transmitter path.
            const bool several = extras->projects.size() + (extras->devices ? 1 : 0) +
                                     (options->port || options->address ? 1 : 0) >
                                 1;
            if (!extras->mqtt && !several) {
                // The only project goes into Options, so the link options given with it override
                // its values.
                if (!extras->projects.empty()) options->project = extras->projects.front();
                return RunOnDevice("poll", *options, DeviceFrom::LinkOrProject, Poll);
            }
            if (options->csv) throw UsageError("--csv takes one transmitter without --mqtt");
            if (options->interval) throw UsageError("--interval takes one transmitter without --mqtt");
            // Search: no device is loaded for the program; PollSeveral gets the checked options O.
            return RunOnDevice("poll", *options, DeviceFrom::Search,
                               [extras](Program &program, ConsoleView &, const Options &o) {
                                   return PollSeveral(program, o, *extras);
                               });
        });
    AddLinkOptions(command, *options);
    // Bound to a vector, so --project may be repeated.
    command.add_option("--project", extras->projects,
                       "a transmitter from its project (the options above override the only one); again for more")
        ->type_name("FILE.prj");
    AddTextOption(command, "--devices", extras->devices,
                  "transmitters listed one a line: PORT ADDRESS [RATE] ('#' starts a comment)", "FILE");
    AddNumberOption(command, "--cycles", options->cycles,
                    "stops after this many lines of complete cycles (1 or more), counted per transmitter");
    AddNumberOption(command, "--interval", options->interval,
                    "seconds between two lines at the least (the transmitter is still polled without pause)");
    AddTextOption(command, "--csv", options->csv, "also writes the lines into this CSV file (asks before overwriting)",
                  "FILE");
    AddTextOption(command, "--mqtt", extras->mqtt,
                  "publishes every cycle on this broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (TLS)", "URL");
    AddTextOption(command, "--mqtt-user", extras->mqttUser, "the broker's user name", "NAME");
    AddTextOption(command, "--mqtt-password", extras->mqttPassword,
                  "the broker's password (visible to other users in the process list: prefer --mqtt-credentials)",
                  "TEXT");
    AddTextOption(command, "--mqtt-credentials", extras->mqttCredentials,
                  "a file readable by you only: the user name on its first line, the password on its second", "FILE");
    AddTextOption(command, "--mqtt-cafile", extras->mqttCaFile,
                  "mqtts: the certificate authorities to trust (default: the system's)", "FILE");
    AddNumberOption(command, "--mqtt-queue", extras->mqttQueue,
                    "messages kept per transmitter while the broker is away (default 500000, a day of cycles at "
                    "9600 baud)");
    AddTextOption(command, "--mqtt-drain", extras->mqttDrain,
                  "at the end, how long queued messages may take to go out (default 5 seconds)", "SECONDS");
    AddMapAndYes(command, *options);
    // The footer and its examples appear at the end of the command's help.
    command.footer(Footer(
        "Measures until --cycles cycles are shown or Ctrl-C: a header with the units, then one line per cycle with "
        "the time (ISO 8601, offset from UTC), W code, U code, T, Rh, Td, a, d, ADC code and P. Without --project "
        "the transmitter's settings are read first, so that the gas pressure and its source are its own. Several "
        "transmitters (several --project, --devices, --port with --address) are measured at once, one job per "
        "port, the transmitters of a port in turn; each line then starts with PORT/ADDRESS. With --mqtt each "
        "cycle is published as JSON (QoS 1) on vilo/HOST/PORT/ADDRESS/reading, the error-log lines on .../error, "
        "and a retained .../status says online or offline. While the broker is away the messages wait in a queue "
        "and go out in order once it is back. Exit status 0 when ended so (and every message reached the broker), "
        "1 when it stopped on errors, a port failed, the broker refused the user or password, or messages were "
        "not delivered.",
        {"vilo-cli poll --port COM1 --address 3", "vilo-cli poll --project boiler.prj --cycles 10 --csv boiler.csv",
         "vilo-cli poll --port /dev/ttyUSB0 --address 3 --interval 60 --csv day.csv --yes",
         "vilo-cli poll --project a.prj --project b.prj --mqtt mqtt://broker.local",
         "vilo-cli poll --devices plant.txt --mqtt mqtts://broker.local --mqtt-credentials ~/.config/vilo/mqtt"}));
}

}  // namespace vilo::cli
