// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement job's cycle rate against the simulated transmitter: once without wire time
// (what the program and the pseudo-terminal cost), once with wire time at 9600 baud next to the
// least time a cycle can take there, the ten bit times of every request and answer byte on the
// line (6 requests and 6 answers per cycle), taken from the transmitter's log of the very
// cycles measured.
//
// Counters: cycles_per_s; with wire time also bound_cycles_per_s and ratio_to_bound
// (measured rate / bound rate; 1 would be a line that never rests).
//
// BM_JobCyclesIntoAChart: the job without wire time handing a point of every quantity every
// cycle (StepDrow "max") to a chart model, as a window does on its GUI thread, while the seven
// lines grow from a given number of points past 2^20. Counters: worst_cycle_ms and
// median_cycle_ms, the time from the end of one pass to the end of the next.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench_line.h"
#include "measure/Graph.h"
#include "measure/Thread.h"

namespace {

struct Line : bench::BenchLine {
    explicit Line(bool wireTime, vilo::MeasureView *measure = nullptr) : BenchLine(wireTime, measure) {
        program->device.Update([](vilo::TDevice &d) { d.PH = 101.325; });
        measurement = std::make_unique<vilo::Measurement>(program->Context());
    }

    // One run of the given number of cycles; its time from the start to the end of the job.
    double Run(int cycles, bool &failed) {
        int passes = 0;
        failed = false;
        measurement->OnPass([&](const vilo::PassReport &pass) {
            if (pass.status != EX_OK) failed = true;
            if (++passes == cycles || failed) measurement->RequestStop();
        });
        const auto start = std::chrono::steady_clock::now();
        if (!measurement->Start({.stepDrow = vilo::kStepDrowDesignItem})) failed = true;
        measurement->Wait();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::unique_ptr<vilo::Measurement> measurement;
};

void RunCycles(benchmark::State &state, bool wireTime, int cycles) {
    Line line(wireTime);
    if (!line.mapLoaded) {
        state.SkipWithError("no memory map");
        return;
    }
    double measured = 0, bound = 0;
    std::size_t exchanges = 0;
    for (auto _ : state) {
        line.view.ClearEvents();
        line.sim->clear_log(0);
        bool failed = false;
        const double seconds = line.Run(cycles, failed);
        state.SetIterationTime(seconds);
        if (failed) {
            state.SkipWithError("a cycle failed");
            return;
        }
        measured += seconds;
        const bench::BenchLine::Traffic traffic = line.TakeTraffic();
        bound += traffic.wireSeconds;
        exchanges = traffic.exchanges;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["cycles_per_s"] = runs * cycles / measured;
    state.counters["exchanges_per_cycle"] = static_cast<double>(exchanges) / cycles;
    if (wireTime) {
        state.counters["bound_cycles_per_s"] = runs * cycles / bound;
        state.counters["ratio_to_bound"] = bound / measured;
    }
}

// The measurement page as far as the job reaches it: the points go into a chart model at once,
// on the job's thread, where a window's blocking hand-over would add them on its GUI thread.
class ChartPage : public vilo::NoMeasureView {
public:
    void AddChartPoint(int quantity, double x, double y) override { chart.AddPoint(quantity, x, y); }
    void ClearChartLines() override {}  // the start of a run keeps the lines filled beforehand
    vilo::ChartModel chart;
};

void BM_JobCyclesIntoAChart(benchmark::State &state) {
    const auto filled = static_cast<std::size_t>(state.range(0));
    const int cycles = static_cast<int>(state.range(1));
    ChartPage page;
    for (std::size_t i = 0; i < filled; ++i)
        for (int quantity = 1; quantity <= vilo::kChartQuantities; ++quantity)
            page.chart.AddPoint(quantity, -1.0 - 1e-9 * static_cast<double>(filled - i), 0);
    Line line(false, &page);
    if (!line.mapLoaded) {
        state.SkipWithError("no memory map");
        return;
    }
    std::vector<double> cycleMs;
    for (auto _ : state) {
        std::vector<vilo::Clock::time_point> ends;
        ends.reserve(static_cast<std::size_t>(cycles) + 1);
        line.measurement->OnPass([&](const vilo::PassReport &pass) {
            ends.push_back(pass.end);
            if (static_cast<int>(ends.size()) == cycles || pass.status != EX_OK) line.measurement->RequestStop();
        });
        if (!line.measurement->Start({.stepDrow = 0})) state.SkipWithError("the job did not start");
        line.measurement->Wait();
        for (std::size_t i = 1; i < ends.size(); ++i)
            cycleMs.push_back(std::chrono::duration<double, std::milli>(ends[i] - ends[i - 1]).count());
        line.sim->clear_log(0);
    }
    std::sort(cycleMs.begin(), cycleMs.end());
    if (cycleMs.empty()) return;
    state.counters["worst_cycle_ms"] = cycleMs.back();
    state.counters["median_cycle_ms"] = cycleMs[cycleMs.size() / 2];
    state.counters["points_per_line"] = static_cast<double>(page.chart.PointCount(3));
}

void BM_JobCycles(benchmark::State &state) { RunCycles(state, false, 500); }
void BM_JobCycles9600(benchmark::State &state) { RunCycles(state, true, 20); }

BENCHMARK(BM_JobCycles)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_JobCycles9600)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// Empty lines, and lines that cross 2^20 points during the run.
BENCHMARK(BM_JobCyclesIntoAChart)->Args({0, 3000})->Args({(1 << 20) - 500, 3000})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
