// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the window for the README: the link page and the configuration page with a found
// simulated transmitter, the measurement page during a run, the overview of the line and the
// commissioning report after a changed limit was written. Run under a display (Xvfb) by
// scripts/screenshots: vilo-screenshots OUTPUT_DIR.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <cstdio>

#include "ui/NumericEdit.h"
#include "ui/ReportDialog.h"
#include "ui/ScanDialog.h"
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

    // The transmitter the pages show, and two more on the line for the overview.
    vilo::ui::testing::WindowFixture f({{.address = 3, .serial = 4321, .version = "V2.07"},
                                        {.address = 5, .baud = 19200, .serial = 4388, .version = "V2.07"},
                                        {.address = 7, .serial = 4402, .version = "V2.05"}});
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

    pages->setCurrentIndex(2);
    QTest::mouseClick(f.Find<QPushButton>("StartStop"), Qt::LeftButton);
    QTest::qWait(6000);
    QTest::mouseClick(f.Find<QPushButton>("RefreshBtn"), Qt::LeftButton);  // the run's points fill the chart
    Save(window, out + QStringLiteral("/measurement-page.png"));
    QTest::mouseClick(f.Find<QPushButton>("StartStop"), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !window.program().measurement.JobAlive(); }, 20000)) return 1;

    // The overview of COM1, addresses 0 to 10 at 9600 and 19200 baud.
    pages->setCurrentIndex(0);
    QTest::mouseClick(f.Find<QPushButton>("ScanLineBtn"), Qt::LeftButton);
    auto *scan = f.Find<vilo::ui::ScanDialog>("ScanDialog");
    scan->findChild<QSpinBox *>("ScanAddrMin")->setValue(0);
    scan->findChild<QSpinBox *>("ScanAddrMax")->setValue(10);
    scan->findChild<QSpinBox *>("ScanTimeout")->setValue(100);
    scan->findChild<QCheckBox *>("ScanBaud19200")->setChecked(true);
    QTest::mouseClick(scan->findChild<QPushButton *>("ScanStartBtn"), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !scan->Scanning(); }, 30000)) return 1;
    Save(*scan, out + QStringLiteral("/scan-dialog.png"));
    scan->reject();

    // A limit raised and written; the report shows it beside the value found.
    pages->setCurrentIndex(1);
    auto *tpB = f.Find<vilo::ui::NumericEdit>("TpB");
    tpB->setFocus();
    tpB->selectAll();
    QTest::keyClicks(tpB, "25");
    f.answerer.answers = {true};
    QTest::mouseClick(f.Find<QPushButton>("WriteKoeffBtn4"), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return window.program().commissioning.AsLeft() && window.program().runners.Running() == 0; },
                         30000))
        return 1;
    pages->setCurrentIndex(0);
    QTest::mouseClick(f.Find<QPushButton>("ReportBtn"), Qt::LeftButton);
    auto *report = f.Find<vilo::ui::ReportDialog>("ReportDialog");
    report->findChild<QLineEdit *>("EngineerEdit")->setText(QStringLiteral("Петров П.П."));
    report->findChild<QPlainTextEdit *>("RemarksEdit")->setPlainText(QStringLiteral("Верхний предел первого канала поднят до 25 °C."));
    Save(*report, out + QStringLiteral("/report-dialog.png"));
    report->reject();
    window.close();
    return 0;
}
