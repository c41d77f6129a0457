// SPDX-License-Identifier: LGPL-2.1-or-later
// The receive path over a pseudo-terminal, the library's against the one it replaced, side by
// side in one run (run with --benchmark_enable_random_interleaving=true on a noisy machine):
//
// - Exchange/*: the software cost of one request and answer with the simulated transmitter,
//   no wire time. "ByteByByte" is the former path kept here as the baseline: one poll and one
//   one-byte read for every byte of the answer. "Library" is EX_Exchange as it is now.
// - MissingReply/*/T: how long a receive waits past its timeout T when nothing comes (the
//   manual time is that overshoot alone). The baseline asks poll() for the whole time left in
//   milliseconds, and the kernel may wake it 0.1 % of that late.
//
// Each benchmark runs as repetitions, and the report gives their median and spread.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devlink.h"
#include "vilosim.h"

namespace {

using Clock = std::chrono::steady_clock;

// One simulated transmitter at address 1, 9600 baud, published as COM1.
struct Line {
    Line() {
        vilosim::Config config;
        config.lines.push_back({.name = "COM1", .devices = {{.address = 1}}});
        sim = std::make_unique<vilosim::Simulator>(std::move(config));
        sim->start();
        setenv("DEVLINK_PORT_DIR", sim->port_dir().c_str(), 1);
    }
    std::unique_ptr<vilosim::Simulator> sim;
};

// ---- The former receive path, as the baseline

class ByteByBytePort {
public:
    explicit ByteByBytePort(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios settings{};
        tcgetattr(fd_, &settings);
        cfmakeraw(&settings);
        cfsetspeed(&settings, B9600);
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &settings);
    }
    ~ByteByBytePort() { close(fd_); }
    ByteByBytePort(const ByteByBytePort &) = delete;
    ByteByBytePort &operator=(const ByteByBytePort &) = delete;

    bool Transmit(const std::string &parcel) {
        return write(fd_, parcel.data(), parcel.size()) == static_cast<ssize_t>(parcel.size()) && tcdrain(fd_) == 0;
    }

    // One byte: poll for the whole time left in whole milliseconds, then read one byte.
    bool ReadByte(char &byte, int timeoutMs) {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd ready{fd_, POLLIN, 0};
            const int polled = poll(&ready, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (polled <= 0) return false;
            if (read(fd_, &byte, 1) == 1) return true;
        }
    }

    // From "!" through CR, a byte at a time.
    bool Receive(std::string &answer, int timeoutMs) {
        char byte = 0;
        do {
            if (!ReadByte(byte, timeoutMs)) return false;
        } while (byte != '!');
        answer.assign(1, '!');
        while (answer.back() != '\r') {
            if (answer.size() == 255 || !ReadByte(byte, timeoutMs)) return false;
            answer.push_back(byte);
        }
        return true;
    }

private:
    int fd_;
};

// ---- The library

struct LibraryPort {
    explicit LibraryPort(unsigned timeoutMs) {
        EX_SetBaudRate(handle, 9600);
        EX_SetTimeout(handle, timeoutMs);
        EX_OpenCOM(handle, "COM1");
    }
    ~LibraryPort() {
        EX_CloseCOM(handle);
        EX_FreeCOM(&handle);
    }
    LibraryPort(const LibraryPort &) = delete;
    LibraryPort &operator=(const LibraryPort &) = delete;

    EX_HANDLE handle = EX_CreateCOM();
};

// The identification request as the library builds it, and the answer's analysis, so that
// both paths do the same work around the line.
const std::string kRequest = "\xFF:1;0;50730\r";

void BM_Exchange_ByteByByte(benchmark::State &state) {
    Line line;
    ByteByBytePort port(line.sim->link_path(0).string());
    std::string answer;
    for (auto _ : state) {
        if (!port.Transmit(kRequest) || !port.Receive(answer, 1000)) state.SkipWithError("exchange failed");
        char payload[256] = "";
        char *out = payload;
        std::uint8_t address = 0;
        if (EX_AnalysisAnswerParcel(answer.c_str(), &address, &out) != EX_OK) state.SkipWithError("bad answer");
    }
}

void BM_Exchange_Library(benchmark::State &state) {
    Line line;
    LibraryPort port(1000);
    for (auto _ : state) {
        char data[256] = "";
        char *buffer = data;
        if (EX_Exchange(port.handle, 0, 1, 0, &buffer) != EX_OK) state.SkipWithError("exchange failed");
    }
}

// The manual time of each iteration is how far past the timeout the receive returned.
template <typename Receive>
void Overshoots(benchmark::State &state, Receive receive) {
    const auto timeout = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        receive();
        const auto over = std::chrono::duration<double>(Clock::now() - start - timeout);
        state.SetIterationTime(std::max(over.count(), 0.0));
        state.counters["over_us"] = over.count() * 1e6;
    }
}

void BM_MissingReply_ByteByByte(benchmark::State &state) {
    Line line;
    ByteByBytePort port(line.sim->link_path(0).string());
    char byte = 0;
    Overshoots(state, [&] {
        if (port.ReadByte(byte, static_cast<int>(state.range(0)))) state.SkipWithError("a byte came");
    });
}

void BM_MissingReply_Library(benchmark::State &state) {
    Line line;
    LibraryPort port(static_cast<unsigned>(state.range(0)));
    Overshoots(state, [&] {
        char answer[256] = "";
        char *out = answer;
        if (EX_ReciveParcel(port.handle, &out) != EX_ERR_READ_TIMEOUT) state.SkipWithError("no timeout");
    });
}

double Minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double Maximum(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

void Spread(benchmark::internal::Benchmark *b) {
    b->ComputeStatistics("min", Minimum)->ComputeStatistics("max", Maximum)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Exchange_ByteByByte)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3)->Repetitions(10)->Apply(Spread);
BENCHMARK(BM_Exchange_Library)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3)->Repetitions(10)->Apply(Spread);
// 100 ms, 1 s and 3 s, a few times each: about half a minute for both.
BENCHMARK(BM_MissingReply_ByteByByte)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond)
    ->UseManualTime()->Iterations(1)->Repetitions(5)->Apply(Spread);
BENCHMARK(BM_MissingReply_Library)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMicrosecond)
    ->UseManualTime()->Iterations(1)->Repetitions(5)->Apply(Spread);

}  // namespace

BENCHMARK_MAIN();
