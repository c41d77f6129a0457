// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PollLines.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "cli/CommandLine.h"
#include "cli/Options.h"
#include "cli/Poll.h"
#include "cli/PortAdvice.h"
#include "cli/Ports.h"
#include "cli/Signals.h"
#include "comm/devlink_layer.h"
#include "measure/LineJob.h"
#include "project/Files.h"
#include "project/Program.h"
#include "publish/Broker.h"
#include "publish/Publisher.h"

namespace vilo::cli {
namespace {

// Used only when a target has no project, or has one and no rate of its own given.
constexpr int kDefaultBaud = 9600;

// Lines of several threads never run into each other.
std::mutex printing;

// Holds the same mutex as PrintCycle, so lines from different threads are never mixed within a
// line on standard output or standard error.
void PrintError(const std::string &line) {
    std::lock_guard lock(printing);
    std::cerr << line << '\n' << std::flush;
}

// What one transmitter's operations show: its error-log lines and messages on standard
// error, named by the transmitter, and its log lines handed to its publisher.
class TransmitterView : public StatusView, public NoLinkView {
public:
    // The name is the target's origin, such as "a.prj" or "plant.txt:4", not the PORT/ADDRESS
    // name.
    explicit TransmitterView(std::string name) : name_(std::move(name)) {}
    void SetPublisher(Publisher *publisher) { publisher_ = publisher; }

    // Each error-log line is printed under the transmitter's name and, when there is a publisher,
    // also handed to it.
    void AddErrorLine(const std::string &line) override {
        PrintError(name_ + ": " + line);
        if (publisher_) publisher_->SubmitErrorLine(line);
    }
    // Every question gets no, and the question is printed with that answer.
    bool Ask(const std::string &question) override {
        PrintError(name_ + ": " + question + " (нет)");
        return false;
    }
    void Notify(const std::string &text) override { PrintError(name_ + ": " + text); }
    void Warn(const std::string &text) override { PrintError(name_ + ": " + text); }
    void ShowError(const std::string &text) override { PrintError(name_ + ": " + text); }

    // The calls from here to the end of the class do nothing or choose nothing: this view has no
    // window.
    void ShowStatus(const std::string &) override {}
    void ShowProjectState(bool) override {}
    void ShowProgress(int) override {}
    void SetTitle(const std::string &) override {}
    void ClearErrorLog() override {}
    std::optional<std::string> ChooseProjectToOpen(const std::string &) override { return std::nullopt; }
    std::optional<std::string> ChooseProjectToSave(const std::string &) override { return std::nullopt; }
    void ShowPages() override {}
    void SelectPage(Page) override {}
    void EnableDevicePages(bool) override {}
    void ApplyProjectValues(const ProjectWindowValues &) override {}

private:
    const std::string name_;
    Publisher *publisher_ = nullptr;  // set before any job starts
};

// Held by unique_ptr in PollLines, so its address stays fixed while the line callbacks and the
// line groups keep pointers to it.
struct Transmitter {
    explicit Transmitter(const std::string &origin) : view(origin) {}
    TransmitterView view;
    NoConfigView config;
    NoMeasureView measure;
    std::unique_ptr<Program> program;
    std::unique_ptr<Publisher> publisher;
    std::string name;  // "COM1/3"
    int shown = 0;     // complete cycles, on its line's thread
    // Set once the publisher has been given the serial number the line read.
    bool serialTold = false;
};

std::string HostName() {
    // One byte is left out of gethostname's size, so the last byte stays 0 and the name ends even
    // when it is cut short; a failure or an empty name gives "localhost".
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// The transmitter's record from its project and the options over it; false when it cannot
// be measured (told on standard error).
bool Prepare(Transmitter &t, const PollTarget &target, const MemoryMap &map, const Places &places) {
    // Each transmitter gets its own Program and views, with its own copy of the shared memory map.
    t.program = std::make_unique<Program>(Views{t.view, t.view, t.config, t.measure}, places);
    Program &program = *t.program;
    program.map = map;
    if (target.project && LoadProject(*target.project, program.device, program.configTab, program.screen,
                                      program.project) != ProjectLoad::Loaded)
        return false;
    program.device.Update([&](TDevice &d) {
        // Without a project the rate is always set, to the target's rate or 9600; with a project
        // only a rate given in the target replaces the project's.
        if (!target.project || target.baud) d.Baudrate = target.baud.value_or(kDefaultBaud);
        if (target.port) d.ParentPort = *target.port;
        if (target.address) d.Address = std::to_string(*target.address);
        // Only a port and an address together mark the device present; a project with --port alone
        // keeps its own Present flag.
        if (target.port && target.address) d.Present = true;
    });
    const TDevice device = program.device.Get();
    if (!device.Present) {
        PrintError(target.origin + ": прибор не найден: задайте --port и --address или проект с найденным прибором");
        return false;
    }
    // This name is what Lines checks for duplicates and what every printed line starts with.
    t.name = device.ParentPort + "/" + device.Address;
    return true;
}

// URL or flag mistakes throw UsageError; a credentials file that cannot be read is told on
// standard error and gives no settings, so PollLines returns 1 before any port is opened.
std::optional<PublisherSettings> BrokerSettings(const MqttOptions &mqtt) {
    std::string problem;
    const std::optional<BrokerAddress> broker = ParseBrokerUrl(mqtt.url, problem);
    if (!broker) throw UsageError("--mqtt: " + problem);
    PublisherSettings settings{.broker = *broker};
    if (mqtt.credentialsFile) {
        if (mqtt.user || mqtt.password) throw UsageError("--mqtt-credentials replaces --mqtt-user and --mqtt-password");
        settings.credentials = ReadCredentialsFile(*mqtt.credentialsFile, problem);
        if (!settings.credentials) {
            PrintError("MQTT: " + problem);
            return std::nullopt;
        }
    } else if (mqtt.user) {
        // A user without a password gets an empty password.
        settings.credentials = Credentials{*mqtt.user, mqtt.password.value_or("")};
    } else if (mqtt.password) {
        throw UsageError("--mqtt-password wants --mqtt-user");
    }
    if (mqtt.caFile) settings.caFile = *mqtt.caFile;
    if (mqtt.queueLimit) {
        if (*mqtt.queueLimit < 1) throw UsageError("--mqtt-queue wants a number of 1 or more");
        settings.queueLimit = *mqtt.queueLimit;
    }
    if (mqtt.drainSeconds) {
        if (*mqtt.drainSeconds < 0 || *mqtt.drainSeconds > 3600) throw UsageError("--mqtt-drain wants 0..3600 seconds");
        // Seconds become milliseconds: 0.5 gives 500 ms and 5 gives 5000 ms.
        settings.drainLimit = std::chrono::milliseconds(static_cast<long long>(*mqtt.drainSeconds * 1000));
    }
    return settings;
}

void StartPublisher(Transmitter &t, PublisherSettings settings, const std::string &host) {
    // SETTINGS comes by value, so every transmitter gets its own topic prefix, client id and
    // serial number from its record.
    const TDevice device = t.program->device.Get();
    settings.topicPrefix = TopicPrefix(host, device.ParentPort, device.Address);
    settings.clientId = "vilo-" + host + "-" + device.ParentPort + "-" + device.Address;
    // The serial number from the record may be replaced later, once the line has read it.
    settings.serial = device.ZNum;
    t.publisher = std::make_unique<Publisher>(std::move(settings));
    // A refusal is told once, at the end, however many transmitters it stopped.
    t.publisher->OnEvent([](BrokerEvent event, const std::string &text) {
        if (event != BrokerEvent::Refused) PrintError(text);
    });
    // Set before the publisher starts and before any job starts, so the view's pointer does not
    // change while a job is running.
    t.view.SetPublisher(t.publisher.get());
    if (!t.publisher->Start()) throw std::runtime_error("no thread for the publisher");
}

// The transmitters grouped by their port, in the order they were named.
std::vector<std::vector<Transmitter *>> Lines(std::vector<std::unique_ptr<Transmitter>> &transmitters) {
    // PORT/ADDRESS names are checked for duplicates: COM1/3 named by a project and again by a list
    // line is a usage error. COM1/3, COM2/1 and COM1/4 give the lines [COM1/3, COM1/4] and
    // [COM2/1], and each transmitter on a port must have the rate of the first.
    std::vector<std::vector<Transmitter *>> lines;
    std::map<std::string, std::size_t> byPort;
    std::set<std::string> seen;
    for (const auto &t : transmitters) {
        const TDevice device = t->program->device.Get();
        if (!seen.insert(t->name).second) throw UsageError(t->name + " is named twice");
        const auto [at, added] = byPort.try_emplace(device.ParentPort, lines.size());
        if (added) lines.emplace_back();
        std::vector<Transmitter *> &line = lines[at->second];
        if (!line.empty() && line.front()->program->device.Get().Baudrate != device.Baudrate)
            throw UsageError("the transmitters on " + device.ParentPort + " want different rates");
        line.push_back(t.get());
    }
    return lines;
}

void PrintCycle(const Transmitter &t, const PassReport &pass, bool &headerShown) {
    // The one header for all lines is printed under the lock, so only the first thread to print
    // shows it, sized to its own pass's time.
    std::lock_guard lock(printing);
    if (!headerShown) {
        headerShown = true;
        std::cout << "прибор " << PollHeader(IsoTimeText(pass.end).size()) << '\n';
    }
    std::cout << t.name << ' ' << PollLine(pass) << '\n' << std::flush;
}

// How a line's transmitters ended, told on standard error; true when each ended as asked.
bool LineEndedWell(const LineJob &job, const std::vector<Transmitter *> &line) {
    // Stopped counts as a good end; any other end makes the result false, and only a port failure
    // without error-log lines or an abort is told here.
    bool well = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const RunEnd end = job.MemberEnd(i);
        if (end == RunEnd::Stopped) continue;
        well = false;
        const TDevice device = line[i]->program->device.Get();
        if (end == RunEnd::PortFailed && line[i]->program->screen.ErrorLines() == 0) {
            // The failure code belongs to the whole line, since its members share one port.
            PrintError(line[i]->name + ": " + ResultCodeText(job.PortFailureCode(), device.ParentPort).Text);
            if (const std::string advice = PortAdvice(device.ParentPort, job.PortFailureCode()); !advice.empty())
                PrintError(advice);
        } else if (end == RunEnd::Aborted) {
            PrintError(line[i]->name + ": измерение прервано");
        }
    }
    return well;
}

}  // namespace

std::vector<PollTarget> ReadDeviceList(const std::string &path) {
    std::ifstream file(path);
    if (!file) throw UsageError("cannot read the device list " + path);
    std::vector<PollTarget> targets;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        // Commas, tabs and carriage returns become spaces, so "COM1,3,9600" and files with CRLF
        // line ends read as well.
        for (char &c : text)
            if (c == ',' || c == '\t' || c == '\r') c = ' ';
        std::istringstream fields(text);
        std::string port, address, baud, extra;
        fields >> port >> address >> baud >> extra;
        // Blank lines and lines whose first field starts with '#' are skipped; line numbers still
        // count them, so messages give the file's own line.
        if (port.empty() || port.front() == '#') continue;
        const std::string where = path + ":" + std::to_string(number);
        const auto number_of = [&](const std::string &field, const char *what) {
            int value = -1;
            // The whole field must be the number: from_chars takes no '+' and stops at "3x", and
            // both are refused; "-1" parses and then fails the range check.
            const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            if (field.empty() || error != std::errc{} || end != field.data() + field.size())
                throw UsageError(where + ": " + what + " is no number: '" + field + "'");
            return value;
        };
        // A fourth field is refused.
        if (!extra.empty()) throw UsageError(where + ": want PORT ADDRESS [RATE]");
        PollTarget target{.port = PortName(port), .address = number_of(address, "the address"), .origin = where};
        if (*target.address < 0 || *target.address > 255) throw UsageError(where + ": the address must be 0..255");
        if (!baud.empty()) target.baud = number_of(baud, "the rate");
        if (target.baud && (BaudListIndex(*target.baud) < 0 || *target.baud > 65535))
            throw UsageError(where + ": the rate must be one of 300 600 1200 2400 4800 9600 19200");
        targets.push_back(std::move(target));
    }
    if (targets.empty()) throw UsageError("the device list " + path + " names no transmitter");
    return targets;
}

// Everything that can be a usage error is checked, and every transmitter prepared, before any
// thread starts or port opens; the first target that cannot be prepared ends the command with 1.
int PollLines(const MemoryMap &map, const Places &places, const PollLinesOptions &options) {
    if (options.cycles && *options.cycles < 1) throw UsageError("--cycles wants a number of 1 or more");
    if (options.targets.empty()) throw UsageError("poll wants --port and --address, --project or --devices");
    std::optional<PublisherSettings> broker;
    // The settings are assigned inside the test; no settings means the credentials could not be
    // read.
    if (options.mqtt && !(broker = BrokerSettings(*options.mqtt))) return kFailure;

    std::vector<std::unique_ptr<Transmitter>> transmitters;
    for (const PollTarget &target : options.targets) {
        transmitters.push_back(std::make_unique<Transmitter>(target.origin));
        if (!Prepare(*transmitters.back(), target, map, places)) return kFailure;
    }
    const std::vector<std::vector<Transmitter *>> lines = Lines(transmitters);

    HeldSignals signals;  // before any thread, which inherits the mask
    const std::string host = HostName();
    if (broker)
        for (const auto &t : transmitters) StartPublisher(*t, *broker, host);

    const int cycles = options.cycles.value_or(0);
    bool headerShown = false;
    std::vector<std::unique_ptr<LineJob>> jobs;
    for (const auto &line : lines) {
        std::vector<LineMember> members;
        // Each member carries its Program's context; the line runs its members in turn on one
        // thread.
        for (Transmitter *t : line) members.push_back({t->program->Context(), {}});
        LineJob &job = *jobs.emplace_back(std::make_unique<LineJob>(std::move(members)));
        // The messages name the transmitter by its factory number; a project has it already.
        job.ReadSerialNumbersFirst(broker.has_value());
        for (std::size_t i = 0; i < line.size(); ++i) {
            Transmitter *t = line[i];
            // Runs on the line's thread; JOB is captured by reference, which holds because each
            // LineJob sits in its own unique_ptr.
            job.OnPass(i, [t, &job, i, cycles, &headerShown](const PassReport &pass) {
                if (t->publisher && t->shown == 0 && !t->serialTold) {
                    t->serialTold = true;  // read by the line before its first cycle
                    t->publisher->SetSerial(t->program->device.Get().ZNum);
                }
                // Every pass reaches the publisher, complete or not; only complete passes are
                // printed and counted.
                if (t->publisher) t->publisher->SubmitReading(pass);
                if (!pass.complete) return;
                PrintCycle(*t, pass, headerShown);
                // Stops only this member, so each transmitter counts its own cycles and the others
                // on its line go on.
                if (++t->shown == cycles) job.StopMember(i);
            });
        }
    }
    for (const auto &job : jobs)
        if (!job->Start()) throw std::runtime_error("no thread for the measurement");

    bool refused = false;
    const auto running = [&] {
        for (const auto &job : jobs)
            if (job->Running()) return true;
        return false;
    };
    // Any signal asks every job to stop; a broker refusal does so only the first time it is seen,
    // and refused then stays set.
    while (running()) {
        const int signal = signals.Wait();
        bool refusedNow = false;
        for (const auto &t : transmitters) refusedNow = refusedNow || (t->publisher && t->publisher->Refused());
        if (signal != 0 || (refusedNow && !refused)) {
            refused = refused || refusedNow;
            for (const auto &job : jobs) job->RequestStop();
        }
    }
    for (const auto &job : jobs) job->Wait();
    // Checked again after every job has ended, so a refusal that came during the last steps is
    // counted too.
    for (const auto &t : transmitters) refused = refused || (t->publisher && t->publisher->Refused());

    bool well = !refused;
    // LineEndedWell comes first in the && so it runs for every line and tells its failures even
    // after one line has failed.
    for (std::size_t l = 0; l < lines.size(); ++l) well = LineEndedWell(*jobs[l], lines[l]) && well;

    // The queues drain side by side, each for at most the drain limit.
    for (const auto &t : transmitters)
        if (t->publisher) t->publisher->BeginClose();
    // Close collects each publisher's totals once its queue has drained or its drain limit has
    // passed.
    for (const auto &t : transmitters) {
        if (!t->publisher) continue;
        const PublisherTotals totals = t->publisher->Close();
        // A refused publisher prints no totals; its refusal is told once below.
        if (t->publisher->Refused()) continue;
        std::string line = "MQTT " + t->publisher->TopicPrefix() + ": циклов " + std::to_string(totals.cycles) +
                           ", отправлено сообщений " + std::to_string(totals.sent);
        if (totals.unsent > 0) line += ", не отправлено " + std::to_string(totals.unsent);
        if (totals.dropped > 0) line += ", не поместилось в очередь " + std::to_string(totals.dropped);
        PrintError(line);
        // A message that was not sent, or that did not fit in the queue, makes the exit status 1.
        if (totals.unsent > 0 || totals.dropped > 0) well = false;
    }
    // Only the first refused publisher's text is printed, since one refusal stops every
    // transmitter.
    if (refused)
        for (const auto &t : transmitters)
            if (t->publisher && t->publisher->Refused()) {
                PrintError(t->publisher->RefusalText());
                break;
            }
    return well ? kSuccess : kFailure;
}

}  // namespace vilo::cli
