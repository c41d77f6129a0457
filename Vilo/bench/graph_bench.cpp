// SPDX-License-Identifier: GPL-3.0-or-later
// The chart model under a run that keeps every point: what a point costs when its line
// already holds 10^6, what the lines take in memory, and what the window pays at a redraw to
// learn the automatic bounds.
//
// Counters:
//   FillLine/1000000      per_point, the time per point over a line filled from empty to 10^6
//                         points (the job's order: the following rule, then the point);
//                         bytes_per_point of heap held by the lines afterwards.
//   RefillAfterClear/1000000  per_point for the same fill after a clear, which keeps the
//                         storage: the cost of a point without the growth of the line.
//   AddAtMillion          per_point for points added to a line that holds 10^6 already
//                         (amortised: the one growth of the line's storage on the way counts).
//   WorstAdd/1000000      worst_us, the longest single AddPoint while a line grows to 10^6:
//                         the growth of its storage, which the job waits for.
//   ShownAtRedraw         ns for both axes' shown ranges with seven lines of 10^6 points,
//                         all bounds automatic; bytes_per_point over the seven lines.
//   WorstAddSevenLines/1  a run's worth of points: seven lines, fed one point each per cycle
//                         in the job's order, grow to 2^20 points each. Every AddPoint is timed
//                         on its own (the job waits for each one): worst_us, p999_ns and
//                         median_ns by the wall clock, worst_cpu_us by the thread's CPU clock,
//                         worst_cycle_cpu_us for the seven points of one cycle together;
//                         bytes_per_point of heap held by the seven lines.
//   WorstAddSevenLines/0  the same loop timing nothing: what the machine adds to the figures.
//   ClearSevenMillion     ms for Clear() with seven lines of 10^6 points (the window does it
//                         on "Очистить график" or for the job between two points).
//   ReloadLine/1000000    per_point for reading a line of 10^6 points as a window reloads it:
//                         ForEachRun over the whole line (/0), or Point(q, i) one by one (/1).
//   InsertAtMillion       us for a point with an X below the last inserted into a line of 10^6
//                         points, at its start (/0) or halfway (/1): the rare path, which moves
//                         the points after it.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "measure/Graph.h"

namespace {

constexpr double kStep = 1000 * 1.6666666e-5;  // one point a second, in minutes
constexpr int kLine = 3;

// The CPU time of the calling thread (a system call, unlike steady_clock).
std::int64_t ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks and mapped ones (large vectors)
}

void Feed(vilo::ChartModel &chart, int quantity, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        const double x = static_cast<double>(i) * kStep;
        chart.FollowNewX(x, false);
        chart.AddPoint(quantity, x, 20 + static_cast<double>(i % 1000) * 0.001);
    }
}

void BM_FillLine(benchmark::State &state) {
    const auto points = static_cast<std::size_t>(state.range(0));
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = HeapInUse();
        auto chart = std::make_unique<vilo::ChartModel>();
        state.ResumeTiming();
        Feed(*chart, kLine, 0, points);
        benchmark::DoNotOptimize(chart->PointCount(kLine));
        state.PauseTiming();
        bytes = static_cast<double>(HeapInUse() - before);
        chart.reset();
        state.ResumeTiming();
    }
    state.counters["per_point"] = benchmark::Counter(
        static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_point"] = bytes / static_cast<double>(points);
}
BENCHMARK(BM_FillLine)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The next run's fill: a clear keeps the lines' storage, so nothing grows or is copied.
void BM_RefillAfterClear(benchmark::State &state) {
    const auto points = static_cast<std::size_t>(state.range(0));
    vilo::ChartModel chart;
    Feed(chart, kLine, 0, points);
    for (auto _ : state) {
        chart.Clear();
        Feed(chart, kLine, 0, points);
        benchmark::DoNotOptimize(chart.PointCount(kLine));
    }
    state.counters["per_point"] = benchmark::Counter(
        static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RefillAfterClear)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_AddAtMillion(benchmark::State &state) {
    constexpr std::size_t kFilled = 1'000'000;
    vilo::ChartModel chart;
    Feed(chart, kLine, 0, kFilled);
    std::size_t i = kFilled;
    for (auto _ : state) {
        const double x = static_cast<double>(i) * kStep;
        chart.FollowNewX(x, false);
        chart.AddPoint(kLine, x, 20 + static_cast<double>(i % 1000) * 0.001);
        ++i;
    }
    benchmark::DoNotOptimize(chart.PointCount(kLine));
    state.counters["per_point"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["points_at_end"] = static_cast<double>(chart.PointCount(kLine));
}
// A fixed count, so that the line ends near 2 · 10^6 points whatever the machine's speed.
BENCHMARK(BM_AddAtMillion)->Iterations(1'000'000)->Unit(benchmark::kNanosecond);

void BM_WorstAdd(benchmark::State &state) {
    const auto points = static_cast<std::size_t>(state.range(0));
    double worst = 0;
    for (auto _ : state) {
        vilo::ChartModel chart;
        for (std::size_t i = 0; i < points; ++i) {
            const double x = static_cast<double>(i) * kStep;
            const auto start = std::chrono::steady_clock::now();
            chart.AddPoint(kLine, x, 20);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            worst = std::max(worst, took.count());
        }
        benchmark::DoNotOptimize(chart.PointCount(kLine));
    }
    state.counters["worst_us"] = worst;
}
BENCHMARK(BM_WorstAdd)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ShownAtRedraw(benchmark::State &state) {
    constexpr std::size_t kPerLine = 1'000'000;
    const std::size_t before = HeapInUse();
    vilo::ChartModel chart;
    for (int q = 1; q <= vilo::kChartQuantities; ++q) Feed(chart, q, 0, kPerLine);
    const double bytes = static_cast<double>(HeapInUse() - before);
    chart.ResetChartBounds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(chart.Shown(vilo::Axis::Left));
        benchmark::DoNotOptimize(chart.Shown(vilo::Axis::Bottom));
    }
    state.counters["bytes_per_point"] = bytes / (kPerLine * vilo::kChartQuantities);
    state.counters["total_MB"] = bytes / 1e6;
}
BENCHMARK(BM_ShownAtRedraw)->Unit(benchmark::kNanosecond);

// The job's cycle: W, U, T, Rh, Td, a, d get one point each at the same X. Each AddPoint is
// timed by the wall clock (what the job waits) and by the thread's CPU clock, which leaves out
// the time the thread was not running: on a busy machine the wall figures carry the
// scheduler's time slices (several ms), whichever code runs. /0 times an empty stretch in the
// same loop instead of AddPoint: the floor of the figures on this machine at this moment.
void BM_WorstAddSevenLines(benchmark::State &state) {
    constexpr std::size_t kPerLine = std::size_t{1} << 20;
    constexpr std::size_t kAdds = kPerLine * vilo::kChartQuantities;
    const bool add = state.range(0) != 0;
    // ns per AddPoint, allocated before the heap is read.
    std::vector<std::uint32_t> wall(kAdds), cpu(kAdds);
    double worst = 0, worstCpu = 0, worstCycleCpu = 0, p999 = 0, median = 0, bytes = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        auto chart = std::make_unique<vilo::ChartModel>();
        std::size_t n = 0;
        std::uint64_t cycleMax = 0;
        for (std::size_t i = 0; i < kPerLine; ++i) {
            std::uint64_t cycle = 0;
            const double x = static_cast<double>(i) * kStep;
            for (int q = 1; q <= vilo::kChartQuantities; ++q) {
                if (q <= 4) chart->FollowNewX(x, false);
                const double y = 20 + static_cast<double>((i + q) % 1000) * 0.001;
                const std::int64_t cpuStart = ThreadCpuNs();
                const auto start = std::chrono::steady_clock::now();
                if (add) chart->AddPoint(q, x, y);
                const auto end = std::chrono::steady_clock::now();
                cpu[n] = static_cast<std::uint32_t>(ThreadCpuNs() - cpuStart);
                wall[n] = static_cast<std::uint32_t>(std::chrono::nanoseconds(end - start).count());
                cycle += cpu[n++];
            }
            cycleMax = std::max(cycleMax, cycle);
        }
        benchmark::DoNotOptimize(chart->PointCount(vilo::kChartQuantities));
        state.PauseTiming();
        bytes = static_cast<double>(HeapInUse() - before);
        chart.reset();
        worst = std::max(worst, static_cast<double>(*std::max_element(wall.begin(), wall.end())) / 1000);
        worstCpu = std::max(worstCpu, static_cast<double>(*std::max_element(cpu.begin(), cpu.end())) / 1000);
        worstCycleCpu = std::max(worstCycleCpu, static_cast<double>(cycleMax) / 1000);
        std::nth_element(wall.begin(), wall.begin() + kAdds / 2, wall.end());
        median = std::max(median, static_cast<double>(wall[kAdds / 2]));
        std::nth_element(wall.begin(), wall.begin() + kAdds / 1000 * 999, wall.end());
        p999 = std::max(p999, static_cast<double>(wall[kAdds / 1000 * 999]));
        state.ResumeTiming();
    }
    // The worst of the iterations for each figure.
    state.counters["worst_us"] = worst;
    state.counters["worst_cpu_us"] = worstCpu;
    state.counters["worst_cycle_cpu_us"] = worstCycleCpu;
    state.counters["p999_ns"] = p999;
    state.counters["median_ns"] = median;
    state.counters["bytes_per_point"] = bytes / static_cast<double>(kAdds);
}
BENCHMARK(BM_WorstAddSevenLines)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ClearSevenMillion(benchmark::State &state) {
    constexpr std::size_t kPerLine = 1'000'000;
    vilo::ChartModel chart;
    for (auto _ : state) {
        state.PauseTiming();
        for (int q = 1; q <= vilo::kChartQuantities; ++q) Feed(chart, q, 0, kPerLine);
        state.ResumeTiming();
        chart.Clear();
        benchmark::DoNotOptimize(chart.PointCount(1));
    }
}
BENCHMARK(BM_ClearSevenMillion)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ReloadLine(benchmark::State &state) {
    constexpr std::size_t kPoints = 1'000'000;
    vilo::ChartModel chart;
    Feed(chart, kLine, 0, kPoints);
    const std::size_t count = chart.PointCount(kLine);
    for (auto _ : state) {
        double sum = 0;
        if (state.range(0) == 0) {
            chart.ForEachRun(kLine, 0, count, [&](std::span<const double> xs, std::span<const double> ys) {
                for (std::size_t i = 0; i < xs.size(); ++i) sum += xs[i] + ys[i];
            });
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const vilo::ChartPoint point = chart.Point(kLine, i);
                sum += point.x + point.y;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_point"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReloadLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InsertAtMillion(benchmark::State &state) {
    constexpr std::size_t kPoints = 1'000'000;
    vilo::ChartModel chart;
    Feed(chart, kLine, 0, kPoints);
    const double x = state.range(0) == 0 ? -1 : static_cast<double>(kPoints / 2) * kStep + kStep / 2;
    for (auto _ : state) chart.AddPoint(kLine, x, 20);
    state.counters["points_at_end"] = static_cast<double>(chart.PointCount(kLine));
}
BENCHMARK(BM_InsertAtMillion)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
