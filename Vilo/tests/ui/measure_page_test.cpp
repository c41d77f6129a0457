// SPDX-License-Identifier: GPL-3.0-or-later
// The measurement page driven through its widgets, headless, against the simulated
// transmitter: a run filling the grids and the chart, the first point and "Начинать построение
// из нуля", clearing, switching lines, the axes' navigation and automatic bounds, a stop while
// a request waits, printing to a PDF file and the message without a printer.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>
#include <qcustomplot.h>

#include "ui/ChartPrinter.h"
#include "window_fixture.h"

using namespace std::chrono_literals;
using vilo::ui::Answerer;
using vilo::ui::testing::WindowFixture;

namespace {

constexpr int kWait = 10000;

const char *kProject = "[Device1]\r\nParentPort=COM1\r\nAddress=1\r\nBaudrate=9600\r\nPresent=-1\r\nPH=101325\r\n";

struct MeasurePage : WindowFixture {
    explicit MeasurePage(vilosim::DeviceConfig device = {.address = 1}) : WindowFixture({std::move(device)}) {
        vilo::testing::WriteBytes(dir / "Default.prj", kProject);
        Open().FormShow();
        Find<QTabWidget>("RzPageControl1")->setCurrentIndex(2);
    }
    QPushButton *Button(const char *name) const { return Find<QPushButton>(name); }
    void Click(const char *name) const { QTest::mouseClick(Button(name), Qt::LeftButton); }
    bool Running() const { return window->program().activity.measuring; }
    void Stop() {
        if (Button("StartStop")->isChecked()) Click("StartStop");
        QTRY_VERIFY_WITH_TIMEOUT(!Running(), kWait);
        QCoreApplication::processEvents();
    }
    QString Cell(const char *grid, int column) const { return Find<QTableWidget>(grid)->item(1, column)->text(); }
    vilo::ChartModel &Chart() const { return window->chart(); }
    QCustomPlot &Widget() const { return window->chartWidget(); }
};

}  // namespace

class MeasurePageTest : public QObject {
    Q_OBJECT

private slots:
    void aRunFillsTheGridsAndTheChart() {
        MeasurePage page;
        QCOMPARE(page.Cell("Table", 0), QStringLiteral("COM1"));  // entering the page
        page.Find<QComboBox>("StepDrow")->setCurrentIndex(0);      // "max": a point every cycle
        page.Find<QCheckBox>("CheckBox2")->setChecked(true);
        page.Click("StartStop");
        QCOMPARE(page.Button("StartStop")->text(), QStringLiteral("Остановить измерение"));
        QVERIFY(!page.Find<QCheckBox>("CheckBox2")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(page.Chart().PointCount(7) >= 4, kWait);
        page.Stop();
        QCOMPARE(page.Button("StartStop")->text(), QStringLiteral("Начать измерение"));
        QVERIFY(!page.Button("StartStop")->isChecked());
        for (int column = 2; column <= 8; ++column) QVERIFY2(!page.Cell("Table", column).isEmpty(), qPrintable(QString::number(column)));
        QVERIFY(!page.Cell("table1", 0).isEmpty() && !page.Cell("table1", 1).isEmpty());
        QCOMPARE(page.Cell("Table", 4).size(), 10);  // "   23.4567"

        // "Начинать построение из нуля": W, U, T and Rh start at (0, 0), doubled like any first point.
        for (int quantity = 1; quantity <= 4; ++quantity) {
            QCOMPARE(page.Chart().Point(quantity, 0), (vilo::ChartPoint{0, 0}));
            QCOMPARE(page.Chart().Point(quantity, 1), (vilo::ChartPoint{0, 0.00001}));
        }
        const vilo::ChartPoint first = page.Chart().Point(5, 0);
        QCOMPARE(page.Chart().Point(5, 1).y, first.y + 0.00001);  // Td starts at its first value

        // The widget holds the visible line only, all of it.
        page.window->RedrawChart();
        QCOMPARE(page.Widget().graphCount(), 1);
        QCOMPARE(static_cast<std::size_t>(page.Widget().graph(0)->data()->size()), page.Chart().PointCount(3));
        page.Find<QComboBox>("D_1")->setCurrentIndex(6);  // "Влагосодержание"
        page.window->RedrawChart();
        QVERIFY(page.Chart().Visible(7) && !page.Chart().Visible(3));
        QCOMPARE(static_cast<std::size_t>(page.Widget().graph(0)->data()->size()), page.Chart().PointCount(7));
        page.Find<QComboBox>("D_1")->setCurrentIndex(2);
        page.window->RedrawChart();
        QCOMPARE(static_cast<std::size_t>(page.Widget().graph(0)->data()->size()), page.Chart().PointCount(3));
    }

    void clearEmptiesAtOnceWhenIdleAndAtTheNextPointDuringARun() {
        MeasurePage page;
        page.Find<QComboBox>("StepDrow")->setCurrentIndex(0);
        page.Click("StartStop");
        QTRY_VERIFY_WITH_TIMEOUT(page.Chart().PointCount(3) >= 6, kWait);
        const double firstBefore = page.Chart().Point(3, 0).x;
        page.Click("ClrBtn");
        // The next point empties every line and is then the first, doubled, of its own line: the
        // line starts later than it did. (A count would race the job, which refills it quickly.)
        QTRY_VERIFY_WITH_TIMEOUT(page.Chart().PointCount(3) > 0 && page.Chart().Point(3, 0).x > firstBefore, kWait);
        page.Stop();
        page.Click("ClrBtn");
        for (int quantity = 1; quantity <= 7; ++quantity) QCOMPARE(page.Chart().PointCount(quantity), std::size_t{0});
    }

    void navigationAndAutomaticBounds() {
        MeasurePage page;
        // The start-up bottom axis is 0 .. 2; a shift left moves it to 0.05 .. 2.05.
        page.Click("LeftMoveBtn");
        page.window->RedrawChart();
        QCOMPARE(page.Widget().xAxis->range().lower, 0.05);
        QCOMPARE(page.Widget().xAxis->range().upper, 2.05);
        page.Click("RightScrathBtn");  // widened: 0.05 - 2/40 = 0, then 2.05 + 2.05/40
        page.window->RedrawChart();
        QVERIFY(qAbs(page.Widget().xAxis->range().lower) < 1e-12);
        QVERIFY(qFuzzyCompare(page.Widget().xAxis->range().upper, 2.10125));
        // A left axis of 0 .. 40 narrowed once: 1 .. 39.025.
        page.Chart().SetRange(vilo::Axis::Left, 0, 40);
        page.Click("LeftScrathBtn");
        page.window->RedrawChart();
        QCOMPARE(page.Widget().yAxis->range().lower, 1.0);
        QCOMPARE(page.Widget().yAxis->range().upper, 39.025);

        // A drag by the user fixes what it shows; RefreshBtn makes every bound automatic again,
        // and the program's own ranges fix nothing.
        page.Widget().xAxis->setRange(5, 9);
        QVERIFY(!page.Chart().Bounds(vilo::Axis::Bottom).autoMin);
        QCOMPARE(page.Chart().Bounds(vilo::Axis::Bottom).max, 9.0);
        page.Click("RefreshBtn");
        page.window->RedrawChart();
        for (const vilo::Axis axis : {vilo::Axis::Bottom, vilo::Axis::Left}) {
            QVERIFY(page.Chart().Bounds(axis).autoMin);
            QVERIFY(page.Chart().Bounds(axis).autoMax);
        }
    }

    // The MQTT controls only forward: the setting goes to the project, a project's setting
    // comes back into them, and a setting that cannot work keeps StartStop up with the reason.
    void theMqttSettingTravelsWithTheProjectAndABadOneKeepsTheRunFromStarting() {
        MeasurePage page;
        QVERIFY(!page.window->program().project.Changed());
        auto *publish = page.Find<QCheckBox>("MqttPublish");
        auto *url = page.Find<QLineEdit>("MqttUrl");
        QVERIFY(publish && url && page.Find<QLineEdit>("MqttCredentials"));
        QTest::keyClicks(url, QStringLiteral("broker.local"));
        publish->setChecked(true);
        QVERIFY(page.window->program().project.Changed());
        QCOMPARE(page.window->program().configTab.WindowValues().Mqtt,
                 (vilo::MqttSetting{.Publish = true, .Url = "broker.local"}));

        page.Click("StartStop");
        QVERIFY(!page.Button("StartStop")->isChecked());
        QVERIFY(!page.Running());
        const QStringList errors = page.answerer.Texts(Answerer::Box::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("mqtt://")), qPrintable(errors[0]));

        page.window->program().project.MarkProjectUnchanged();
        vilo::ProjectWindowValues loaded = page.window->program().configTab.WindowValues();
        loaded.Mqtt = {.Publish = false, .Url = "mqtt://plant:1884", .Credentials = "/etc/vilo/mqtt"};
        page.window->program().configTab.ApplyLoaded(loaded);
        QTRY_COMPARE_WITH_TIMEOUT(url->text(), QStringLiteral("mqtt://plant:1884"), kWait);
        QVERIFY(!publish->isChecked());
        QCOMPARE(page.Find<QLineEdit>("MqttCredentials")->text(), QStringLiteral("/etc/vilo/mqtt"));
        QVERIFY(!page.window->program().project.Changed());
    }

    void followingSetsTheBottomMaximumBackToAutomatic() {
        MeasurePage page;
        page.Find<QComboBox>("StepDrow")->setCurrentIndex(0);
        page.Find<QCheckBox>("CheckBox1")->setChecked(true);
        page.Click("StartStop");
        QTRY_VERIFY_WITH_TIMEOUT(page.Chart().PointCount(3) >= 2, kWait);
        page.Click("LeftMoveBtn");  // fixes both bounds of the bottom axis
        QTRY_VERIFY_WITH_TIMEOUT(page.Chart().Bounds(vilo::Axis::Bottom).autoMax, kWait);
        QVERIFY(!page.Chart().Bounds(vilo::Axis::Bottom).autoMin);
        page.Stop();
        page.Find<QCheckBox>("CheckBox1")->setChecked(false);
        page.Click("LeftMoveBtn");
        page.Click("StartStop");
        const std::size_t before = page.Chart().PointCount(3);
        QTRY_VERIFY_WITH_TIMEOUT(page.Chart().PointCount(3) >= before + 2, kWait);
        page.Stop();
        QVERIFY(!page.Chart().Bounds(vilo::Axis::Bottom).autoMax);  // x far from 1.9 .. 2.1
    }

    void aStopWhileARequestWaitsKeepsTheButtonDownUntilTheEnd() {
        MeasurePage page({.address = 1, .latency = 300ms});
        page.Click("StartStop");
        QVERIFY(page.sim->wait_for_log(0, 1, 5s));
        page.Click("StartStop");  // released while the first answer is awaited
        QVERIFY(page.Button("StartStop")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!page.Running(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!page.Button("StartStop")->isChecked(), kWait);
        QVERIFY(page.sim->log(0).size() <= 2);
    }

    void printsLandscapeWithMarginsAndRestoresTheOrientation() {
        MeasurePage page;
        QCOMPARE(vilo::ui::PrintArea(QRect(0, 0, 2000, 1000)), QRect(100, 50, 1800, 900));
        const QString pdf = QString::fromStdString(page.dir / "chart.pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageOrientation(QPageLayout::Portrait);
        QVERIFY(vilo::ui::PrintChart(page.Widget(), printer));
        QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Portrait);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto box = bytes.indexOf("/MediaBox");
        QVERIFY(box > 0);
        const QList<QByteArray> numbers = bytes.mid(box, 60).split('[').value(1).split(']').value(0).trimmed().split(' ');
        QVERIFY2(numbers.size() == 4 && numbers[2].toDouble() > numbers[3].toDouble(), bytes.mid(box, 60).constData());

        // Without a printer the user is told so; saving a picture is the way out.
        if (!vilo::ui::DefaultPrinterInstalled()) {
            page.Click("Print_Btn");
            QCOMPARE(page.answerer.Texts(Answerer::Box::Warning).size(), 1);
            QVERIFY(page.answerer.Texts(Answerer::Box::Warning)[0].startsWith(QStringLiteral("Принтер не установлен")));
        }
        const QString png = QString::fromStdString(page.dir / "chart.png");
        page.answerer.chartFiles = {png};
        page.Click("SaveChartBtn");
        QVERIFY(QImage(png).width() > 0);
    }
};

QTEST_MAIN(MeasurePageTest)
#include "measure_page_test.moc"
