// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the window for the README: the link page and the configuration page with a found
// simulated transmitter, the traffic monitor with the search's exchange, and the measurement
// page during a run. Run under a display (Xvfb) by
// scripts/screenshots: vilo-screenshots OUTPUT_DIR.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <cstdio>

#include "window_fixture.h"

namespace {

void Save(QWidget &window, const QString &path) {
    QCoreApplication::processEvents();
    QTest::qWait(200);  // let the chart's timer draw
    if (!window.grab().save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vilo-screenshots OUTPUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    vilo::ui::testing::WindowFixture f({{.address = 3, .serial = 4321, .version = "V2.07"}});
    vilo::ui::TMainWindow &window = f.Open();
    window.FormShow();
    window.resize(1100, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 1;

    f.Find<QComboBox>("COMmax")->setCurrentIndex(0);
    QTest::mouseClick(f.Find<QPushButton>("RzBitBtn1"), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !window.program().activity.searchRunning && window.program().runners.Running() == 0; }, 20000))
        return 1;
    auto *pages = f.Find<QTabWidget>("RzPageControl1");
    pages->setCurrentIndex(0);
    Save(window, out + QStringLiteral("/link-page.png"));
    pages->setCurrentIndex(1);
    Save(window, out + QStringLiteral("/configuration-page.png"));

    // The traffic monitor with the search's requests and answers, opened from its menu.
    auto *traffic = f.Find<QAction>("TrafficMonitor_menu");
    pages->setCurrentIndex(0);
    window.resize(1100, 1000);
    traffic->trigger();
    QTest::qWait(400);  // the panel's timer takes the lines in
    Save(window, out + QStringLiteral("/traffic-monitor.png"));
    traffic->trigger();
    window.resize(1100, 760);

    pages->setCurrentIndex(2);
    QTest::mouseClick(f.Find<QPushButton>("StartStop"), Qt::LeftButton);
    QTest::qWait(6000);
    QTest::mouseClick(f.Find<QPushButton>("RefreshBtn"), Qt::LeftButton);  // the run's points fill the chart
    Save(window, out + QStringLiteral("/measurement-page.png"));
    QTest::mouseClick(f.Find<QPushButton>("StartStop"), Qt::LeftButton);
    window.close();
    return 0;
}
