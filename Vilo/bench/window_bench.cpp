// SPDX-License-Identifier: GPL-3.0-or-later
// The window's measurement page under load, headless (QT_QPA_PLATFORM=offscreen):
//  1. memory per kept point, chart model and widget together, with 7 lines of 10^6 points;
//  2. one point appended and the chart redrawn (replot included) at that size;
//  3. the longest stall of the event loop while the job polls the simulator without wire time
//     with a point of every quantity every cycle, from lines just short of 2^20 points past it.
// Usage: vilo_window_bench [SECONDS of polling, default 30]
#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <qcustomplot.h>

#include "window_fixture.h"

namespace {

constexpr std::size_t kLine = 1'000'000;

// Bytes allocated on the heap, the large blocks the system maps for it included.
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

const char *kProject = "[Device1]\r\nParentPort=COM1\r\nAddress=1\r\nBaudrate=9600\r\nPresent=-1\r\n";

// The window with its measurement page in front.
vilo::ui::TMainWindow &OpenOnMeasurementPage(vilo::ui::testing::WindowFixture &f) {
    vilo::testing::WriteBytes(f.dir / "Default.prj", kProject);
    vilo::ui::TMainWindow &window = f.Open();
    window.FormShow();
    window.show();
    window.findChild<QTabWidget *>(QStringLiteral("RzPageControl1"))->setCurrentIndex(2);
    return window;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Fill(vilo::ui::TMainWindow &window, std::size_t points) {
    for (std::size_t i = 0; i < points; ++i)
        for (int quantity = 1; quantity <= vilo::kChartQuantities; ++quantity)
            window.AddChartPoint(quantity, -1.0 + static_cast<double>(i) * 1e-7, static_cast<double>(i % 1000));
}

void MemoryAndRedraw() {
    vilo::ui::testing::WindowFixture f;
    vilo::ui::TMainWindow &window = OpenOnMeasurementPage(f);
    window.RedrawChart();
    const std::size_t before = HeapInUse();
    Fill(window, kLine);
    window.chart().ResetChartBounds();  // every point in view, as after "Восстановить границы графика"
    window.RedrawChart();
    window.chartWidget().replot(QCustomPlot::rpImmediateRefresh);
    const double perPoint = static_cast<double>(HeapInUse() - before) / (kLine * vilo::kChartQuantities);
    std::printf("memory per kept point (model and widget, 7 lines of 10^6): %.1f bytes\n", perPoint);

    std::vector<double> ms;
    QElapsedTimer clock;
    for (int i = 0; i < 200; ++i) {
        clock.start();
        window.AddChartPoint(3, 0.1 + i * 1e-6, 500);
        window.RedrawChart();
        window.chartWidget().replot(QCustomPlot::rpImmediateRefresh);
        ms.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("append one point and redraw (7 lines of 10^6): median %.2f ms, worst %.2f ms\n", Median(ms),
                *std::max_element(ms.begin(), ms.end()));
}

void StallsWhilePolling(int seconds, std::size_t prefilled) {
    vilo::ui::testing::WindowFixture f(std::vector<vilosim::DeviceConfig>{{.address = 1}});
    vilo::ui::TMainWindow &window = OpenOnMeasurementPage(f);
    window.findChild<QComboBox *>(QStringLiteral("StepDrow"))->setCurrentIndex(0);  // a point every cycle

    QElapsedTimer clock, since;
    double worst = 0;
    std::vector<double> gaps;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gap = static_cast<double>(since.nsecsElapsed()) / 1e6;
        since.restart();
        worst = std::max(worst, gap);
        gaps.push_back(gap);
    });
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("StartStop")), Qt::LeftButton);
    // The start has emptied the chart; its first point waits for this thread, so the lines are
    // filled before it, in order.
    Fill(window, prefilled);
    clock.start();
    since.start();
    tick.start(1);
    while (clock.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    tick.stop();
    QTest::mouseClick(window.findChild<QPushButton *>(QStringLiteral("StartStop")), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !window.program().activity.measuring; }, 5000)) std::printf("the job did not stop\n");
    std::printf("event loop while polling %d s from %zu points per line (now %zu): longest stall %.1f ms, median tick %.2f ms\n",
                seconds, prefilled, window.chart().PointCount(3), worst, Median(gaps));
}

}  // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    MemoryAndRedraw();
    StallsWhilePolling(seconds, 0);
    StallsWhilePolling(std::max(5, seconds / 3), (std::size_t{1} << 20) - 1000);
    return 0;
}
