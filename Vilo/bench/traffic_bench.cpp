// SPDX-License-Identifier: GPL-3.0-or-later
// What the traffic monitor costs the exchange: one identification (request and answer through
// the library) against the simulated transmitter without a trace hook, with the monitor
// tapping it, and with the monitor paused; without wire time (the software's own time per
// exchange, where any cost would show most) and with wire time at 9600 baud. Besides: the
// monitor's cost to take one transfer, and to make one line (done only when a line is shown).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "comm/Traffic.h"
#include "devlink.h"
#include "vilosim.h"

namespace {

enum class Trace { None, Monitor, Paused };

struct Line {
    explicit Line(bool wireTime) {
        vilosim::Config config;
        config.lines.push_back({.name = "COM1", .devices = {{.address = 1, .wire_time = wireTime}}});
        sim = std::make_unique<vilosim::Simulator>(std::move(config));
        sim->start();
        setenv("DEVLINK_PORT_DIR", sim->port_dir().c_str(), 1);
        handle = EX_CreateCOM();
        EX_SetBaudRate(handle, 9600);
        EX_OpenCOM(handle, "COM1");
    }
    ~Line() {
        EX_CloseCOM(handle);
        EX_FreeCOM(&handle);
    }
    int Identify() {
        std::array<char, 256> data{};
        char *buffer = data.data();
        return EX_Exchange(handle, 1, 1, 0, &buffer);
    }
    std::unique_ptr<vilosim::Simulator> sim;
    EX_HANDLE handle = nullptr;
};

void RunExchanges(benchmark::State &state, bool wireTime, Trace trace) {
    Line line(wireTime);
    vilo::TrafficMonitor monitor;
    std::optional<vilo::TrafficTap> tap;
    if (trace != Trace::None) tap.emplace(monitor);
    monitor.SetPaused(trace == Trace::Paused);
    for (auto _ : state)
        if (line.Identify() != EX_OK) state.SkipWithError("exchange failed");
    state.SetItemsProcessed(state.iterations());
    state.counters["kept"] = static_cast<double>(monitor.Size());
}

void BM_ExchangeUntraced(benchmark::State &state) { RunExchanges(state, false, Trace::None); }
void BM_ExchangeTraced(benchmark::State &state) { RunExchanges(state, false, Trace::Monitor); }
void BM_ExchangeTracePaused(benchmark::State &state) { RunExchanges(state, false, Trace::Paused); }
void BM_ExchangeUntracedWire9600(benchmark::State &state) { RunExchanges(state, true, Trace::None); }
void BM_ExchangeTracedWire9600(benchmark::State &state) { RunExchanges(state, true, Trace::Monitor); }

// Without I/O: the hook's work for one transfer, with a full ring.
void BM_MonitorTake(benchmark::State &state) {
    vilo::TrafficMonitor monitor;
    const std::string answer = "!1;18;15447\r";
    for (int i = 0; i < 6000; ++i) monitor.Take("COM1", 9600, vilo::TrafficDirection::Received, answer, EX_OK);
    for (auto _ : state) monitor.Take("COM1", 9600, vilo::TrafficDirection::Received, answer, EX_OK);
    state.SetItemsProcessed(state.iterations());
}

// The text of one record, made when the panel shows it or --trace writes it.
void BM_MonitorLine(benchmark::State &state) {
    vilo::TrafficMonitor monitor;
    monitor.Take("COM1", 9600, vilo::TrafficDirection::Received, "!1;18;15447\r", EX_OK);
    const vilo::TrafficRecord record = monitor.Records().front();
    for (auto _ : state) benchmark::DoNotOptimize(vilo::TrafficLine(record));
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ExchangeUntraced)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ExchangeTraced)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ExchangeTracePaused)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ExchangeUntracedWire9600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ExchangeTracedWire9600)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MonitorTake)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_MonitorLine)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
