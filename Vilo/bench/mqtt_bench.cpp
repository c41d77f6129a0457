// SPDX-License-Identifier: GPL-3.0-or-later
// Publishing on MQTT at plant scale: 32 simulated transmitters on 4 lines (8 a line) without
// wire time, measured by 4 line jobs and published by 32 publishers on a Mosquitto broker on
// loopback, for a given time. The simulator runs as a process of its own (vilo-sim), so that
// the CPU time counted is that of this process: the jobs, the publishers and a subscriber,
// whose own thread's CPU time is taken off.
//
// Prints: readings per second published (acknowledged by the broker), CPU time per reading,
// and the time from the end of a cycle to its message at the subscriber, median and worst.
//
// Usage: vilo_mqtt_bench [SECONDS [--no-mqtt]]   (default 10 s; vilo-sim beside the program)
// --no-mqtt measures the line jobs alone, for the share of publishing in the CPU time.
//        vilo_mqtt_bench --queue-memory
// fills one transmitter's queue to its default size with the broker away and prints the memory
// it takes.
#include <mosquitto.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "measure/LineJob.h"
#include "project/Files.h"
#include "project/Program.h"
#include "publish/Publisher.h"
#include "publish/broker_fixture.h"
#include "support/TempDir.h"

// Passed to posix_spawn so that vilo-sim starts with this process's environment.
extern char **environ;

namespace {

// Transmitter i, counted from 0, sits on line i / kPerLine at address i % kPerLine + 1. CycleEnds,
// the publishers and the programs all use this same index.
constexpr int kLines = 4;
constexpr int kPerLine = 8;

// Every prompt is declined: Ask answers no and both choosers return nothing. The only output is
// error lines, which go to stderr, so 32 programs can run without a window.
class QuietViews : public vilo::StatusView, public vilo::NoLinkView {
public:
    void ShowStatus(const std::string &) override {}
    void ShowProjectState(bool) override {}
    void ShowProgress(int) override {}
    void SetTitle(const std::string &) override {}
    void ClearErrorLog() override {}
    void AddErrorLine(const std::string &line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
    bool Ask(const std::string &) override { return false; }
    void Notify(const std::string &) override {}
    void Warn(const std::string &) override {}
    void ShowError(const std::string &) override {}
    std::optional<std::string> ChooseProjectToOpen(const std::string &) override { return std::nullopt; }
    std::optional<std::string> ChooseProjectToSave(const std::string &) override { return std::nullopt; }
    void ShowPages() override {}
    void SelectPage(vilo::Page) override {}
    void EnableDevicePages(bool) override {}
    void ApplyProjectValues(const vilo::ProjectWindowValues &) override {}
};

// vilo-sim in a process of its own; ends when its standard input closes.
struct SimProcess {
    // Stays -1 when a pipe or the spawn fails. The destructor reaps only a positive pid.
    pid_t pid = -1;
    // The write end of the child's standard input. Closing it is what tells vilo-sim to end.
    int input = -1;
    // Left empty unless a READY line arrives. main treats empty as a failed start.
    std::string portDir;

    explicit SimProcess(const std::string &program) {
        std::vector<std::string> args = {program};
        for (int line = 1; line <= kLines; ++line) {
            args.push_back("--line");
            args.push_back("COM" + std::to_string(line));
            for (int device = 1; device <= kPerLine; ++device) {
                args.push_back("--device");
                args.push_back("addr=" + std::to_string(device) + ",seed=" + std::to_string(line * 100 + device));
            }
        }
        int in[2], out[2];
        // On failure the constructor returns with pid -1 and an empty portDir.
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard input becomes the read end of `in`, and its standard output becomes
        // the write end of `out`.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the parent's ends open. If it held in[1] itself, closing `input`
        // would never give it end of file, and the destructor's waitpid would block.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char *> argv;
        // These pointers point into `args`, which outlives the posix_spawn call that reads them.
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent keeps only the ends it uses. The two it just closed belong to the child.
        input = in[1];
        FILE *lines = ::fdopen(out[0], "r");
        char text[512];
        // Reads the child's output until the first line starting with "READY ", or until end of
        // file if the child dies first.
        while (lines && std::fgets(text, sizeof text, lines)) {
            std::string line(text);
            if (line.starts_with("READY ")) {
                // Takes what follows "READY " up to the last character before the line end. For
                // "READY abc\n", the last such character is at index 8, so the count is 3 and the
                // result is "abc".
                portDir = line.substr(6, line.find_last_not_of("\r\n") - 5);
                break;
            }
        }
    }
    // The order matters: input is closed first so that the child ends, and only then is it waited
    // for.
    ~SimProcess() {
        if (input >= 0) ::close(input);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

// User plus system CPU time of the whole process, summed over all its threads.
double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Returns 0 if the thread's CPU clock cannot be read.
double ThreadCpuSeconds(std::thread &thread) {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

// When each cycle ended, by transmitter and seq; read by the subscriber's thread.
struct CycleEnds {
    // Guards `ends`. Job threads append to it while the subscriber's thread reads it.
    std::mutex mutex;
    // One vector per transmitter. The end of the cycle with seq n is stored at n-1.
    std::vector<std::vector<vilo::Clock::time_point>> ends = std::vector<std::vector<vilo::Clock::time_point>>(kLines * kPerLine);
};

}  // namespace

// The resident memory of this process, in bytes.
long Resident() {
    // /proc/self/statm gives total pages first and resident pages second. Only the second is used,
    // multiplied by the page size. The result is 0 if the file cannot be read.
    long pages = 0, resident = 0;
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// No broker is started on the port chosen here, so readings queue up. A drain limit of zero lets
// Close return at once.
int QueueMemory() {
    vilo::PublisherSettings settings;
    settings.broker.host = "127.0.0.1";
    settings.broker.port = vilo::testing::FreeLoopbackPort();
    settings.clientId = "bench-queue";
    settings.topicPrefix = "vilo/bench/COM1/1";
    settings.drainLimit = std::chrono::milliseconds(0);
    vilo::Publisher publisher(std::move(settings));
    publisher.Start();
    vilo::PassReport pass{.complete = true, .end = vilo::Clock::now()};
    // Nine values, one reading submitted kDefaultQueueLimit times. Only the memory it takes
    // matters, not its content.
    pass.values = {21064.0, 27691.0, 18.72, 59.23, 10.6, 9.5, 6121.4, 19925.0, 99.63};
    // The figure is the growth in resident memory across the submissions, divided by their count.
    const long before = Resident();
    for (std::size_t i = 0; i < vilo::kDefaultQueueLimit; ++i) publisher.SubmitReading(pass);
    const long after = Resident();
    const vilo::PublisherTotals totals = publisher.Close();
    std::printf("queued %llu readings (dropped %llu): %.1f MB, %.0f bytes a reading\n",
                static_cast<unsigned long long>(totals.unsent), static_cast<unsigned long long>(totals.dropped),
                static_cast<double>(after - before) / 1e6,
                static_cast<double>(after - before) / static_cast<double>(vilo::kDefaultQueueLimit));
    return 0;
}

int main(int argc, char **argv) {
    // "--queue-memory" counts only as the first argument.
    if (argc > 1 && std::string(argv[1]) == "--queue-memory") return QueueMemory();
    // std::atof yields 0 for text that is not a number, which gives a run of no length.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    // "--no-mqtt" counts only as the second argument, so a duration must come before it.
    const bool publish = !(argc > 2 && std::string(argv[2]) == "--no-mqtt");
    // vilo-sim is looked for in the directory of this executable.
    const std::filesystem::path here = std::filesystem::canonical("/proc/self/exe").parent_path();
    vilo::testing::TempDir dir;
    vilo::testing::Broker broker(dir.Path());
    if (!broker.Running()) {
        std::cerr << "mosquitto did not start\n";
        return 1;
    }
    SimProcess sim((here / "vilo-sim").string());
    if (sim.portDir.empty()) {
        std::cerr << "vilo-sim did not start\n";
        return 1;
    }
    ::setenv("DEVLINK_PORT_DIR", sim.portDir.c_str(), 1);

    // The subscriber on a thread of its own, whose CPU time is taken off.
    CycleEnds ends;
    // Filled by the subscriber's thread under ends.mutex, and copied out under that same lock.
    std::vector<double> latenciesMs;
    std::atomic<std::uint64_t> received{0};
    std::map<std::string, int> indexOfPrefix;
    mosquitto_lib_init();
    // The callbacks below are lambdas without captures, so they can serve as C callbacks. All
    // shared state therefore reaches them through this struct, passed as mosquitto's user data.
    struct SubscriberState {
        CycleEnds *ends;
        std::vector<double> *latencies;
        std::atomic<std::uint64_t> *received;
        std::map<std::string, int> *index;
        // Set once the broker acknowledges the subscription. main waits on it so that no reading
        // is published before the subscriber can see it.
        std::atomic<bool> subscribed{false};
    } state{&ends, &latenciesMs, &received, &indexOfPrefix};
    mosquitto *subscriber = mosquitto_new(nullptr, true, &state);
    mosquitto_subscribe_callback_set(subscriber, [](mosquitto *, void *s, int, int, const int *) {
        static_cast<SubscriberState *>(s)->subscribed = true;
    });
    mosquitto_message_callback_set(subscriber, [](mosquitto *, void *s, const mosquitto_message *m) {
        auto *st = static_cast<SubscriberState *>(s);
        const auto arrived = vilo::Clock::now();
        const std::string topic(m->topic);
        if (!topic.ends_with("/reading")) return;
        // Strips "/reading", which is 8 characters, to get the topic prefix that indexOfPrefix
        // maps to a transmitter. Topics with other prefixes are ignored.
        const auto found = st->index->find(topic.substr(0, topic.size() - 8));
        if (found == st->index->end()) return;
        // The seq in the JSON payload numbers the transmitter's cycles from 1. The latency is the
        // arrival time minus that cycle's recorded end.
        const auto seq = nlohmann::json::parse(static_cast<const char *>(m->payload),
                                               static_cast<const char *>(m->payload) + m->payloadlen)["seq"]
                             .get<std::size_t>();
        std::lock_guard lock(st->ends->mutex);
        const auto &device = st->ends->ends[static_cast<std::size_t>(found->second)];
        // A seq with no recorded end adds no latency but is still counted as received.
        if (seq >= 1 && seq <= device.size())
            st->latencies->push_back(std::chrono::duration<double, std::milli>(arrived - device[seq - 1]).count());
        ++*st->received;
    });

    // 32 transmitters, each with its program and publisher.
    QuietViews views;
    vilo::NoConfigView noConfig;
    vilo::NoMeasureView noMeasure;
    std::vector<std::unique_ptr<vilo::Program>> programs;
    std::vector<std::unique_ptr<vilo::Publisher>> publishers;
    const std::string host = "bench";
    for (int line = 1; line <= kLines; ++line)
        for (int device = 1; device <= kPerLine; ++device) {
            // The views are given in this order: status and link go to QuietViews, then the empty
            // config view, then the empty measurement view.
            auto &program = programs.emplace_back(std::make_unique<vilo::Program>(
                vilo::Views{views, views, noConfig, noMeasure}, VILO_SOURCE_ROOT));
            vilo::LoadMemoryMap(program->programDir, vilo::kMemoryMapFile, program->map);
            program->device.Update([&](vilo::TDevice &d) {
                d.ParentPort = "COM" + std::to_string(line);
                d.Address = std::to_string(device);
                d.Baudrate = 9600;
                d.Present = true;
            });
            const std::string prefix = vilo::TopicPrefix(host, "COM" + std::to_string(line), std::to_string(device));
            // Publishers are created in the same order as programs, so this index equals the job
            // member's index i.
            indexOfPrefix[prefix] = static_cast<int>(publishers.size());
            vilo::PublisherSettings settings;
            settings.broker.host = "127.0.0.1";
            settings.broker.port = broker.Port();
            // A distinct client id for each publisher, numbered from 0 to 31.
            settings.clientId = "bench-" + std::to_string(publishers.size());
            settings.topicPrefix = prefix;
            settings.serial = std::to_string(device);
            auto &publisher = publishers.emplace_back(std::make_unique<vilo::Publisher>(std::move(settings)));
            publisher->Start();
        }
    // The subscription uses QoS 1 on the wildcard "vilo/bench/#".
    mosquitto_connect(subscriber, "127.0.0.1", broker.Port(), 60);
    mosquitto_subscribe(subscriber, nullptr, "vilo/bench/#", 1);
    // Runs with a 100 ms timeout until the disconnect below, which lets the join return.
    std::thread subscriberThread([subscriber] { mosquitto_loop_forever(subscriber, 100, 1); });
    while (!state.subscribed) std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::vector<std::unique_ptr<vilo::LineJob>> jobs;
    for (int line = 0; line < kLines; ++line) {
        std::vector<vilo::LineMember> members;
        for (int device = 0; device < kPerLine; ++device) {
            const std::size_t i = static_cast<std::size_t>(line * kPerLine + device);
            // The end is recorded before the reading is submitted, so that a message arriving
            // quickly still finds its cycle's end.
            members.push_back({programs[i]->Context(), [&, i](const vilo::PassReport &pass) {
                                   {
                                       std::lock_guard lock(ends.mutex);
                                       ends.ends[i].push_back(pass.end);
                                   }
                                   if (publish) publishers[i]->SubmitReading(pass);
                               }});
        }
        jobs.push_back(std::make_unique<vilo::LineJob>(std::move(members)));
    }

    // Both CPU baselines and the clock are taken just before the jobs start.
    const double cpuBefore = CpuSeconds();
    const double subscriberBefore = ThreadCpuSeconds(subscriberThread);
    const auto start = std::chrono::steady_clock::now();
    for (auto &job : jobs) job->Start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Every job is asked to stop before any is waited for, so the four lines stop together.
    for (auto &job : jobs) job->RequestStop();
    for (auto &job : jobs) job->Wait();
    std::uint64_t cycles = 0, sent = 0, unsent = 0, dropped = 0;
    // All publishers begin closing first, so they drain in parallel rather than one after another
    // in Close.
    for (auto &publisher : publishers) publisher->BeginClose();
    for (auto &publisher : publishers) {
        const vilo::PublisherTotals totals = publisher->Close();
        cycles += totals.cycles;
        sent += totals.sent;
        unsent += totals.unsent;
        dropped += totals.dropped;
    }
    // The elapsed time includes the publishers' drain.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Everything acknowledged reaches the subscriber soon after.
    for (int i = 0; i < 500 && received < sent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The subscriber thread's own CPU time is removed from the process total.
    const double cpu = CpuSeconds() - cpuBefore - (ThreadCpuSeconds(subscriberThread) - subscriberBefore);
    mosquitto_disconnect(subscriber);
    subscriberThread.join();
    mosquitto_destroy(subscriber);

    std::vector<double> latencies;
    {
        std::lock_guard lock(ends.mutex);
        latencies = latenciesMs;
    }
    std::sort(latencies.begin(), latencies.end());
    // Takes the latency at index q·(n−1), truncated. For example, n = 1000 and q = 0.99 give index
    // 989. With no latencies the result is 0.
    const auto at = [&](double q) { return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    std::printf("transmitters            %d on %d lines, no wire time\n", kLines * kPerLine, kLines);
    std::printf("run                     %.1f s (with the drain at the end)\n", elapsed);
    std::printf("cycles                  %llu (sent %llu, unsent %llu, dropped %llu, received %llu)\n",
                static_cast<unsigned long long>(cycles), static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(unsent), static_cast<unsigned long long>(dropped),
                static_cast<unsigned long long>(received.load()));
    // With publishing, a reading is one the broker acknowledged. Without it, a reading is any
    // cycle end the jobs recorded.
    const std::uint64_t readings = publish ? sent : [&] {
        std::lock_guard lock(ends.mutex);
        std::uint64_t all = 0;
        for (const auto &device : ends.ends) all += device.size();
        return all;
    }();
    std::printf("readings per second     %.0f%s\n", static_cast<double>(readings) / elapsed,
                publish ? "" : " (measured, not published)");
    // CPU time per reading is given in microseconds, and is 0 when there were no readings.
    std::printf("CPU per reading         %.1f us (%.2f CPU-seconds over the run, subscriber taken off)\n",
                readings ? cpu / static_cast<double>(readings) * 1e6 : 0.0, cpu);
    std::printf("cycle end -> subscriber median %.2f ms, 99th %.2f ms, worst %.2f ms (%zu messages)\n", at(0.5),
                at(0.99), latencies.empty() ? 0.0 : latencies.back(), latencies.size());
    return 0;
}
