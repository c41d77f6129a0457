// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic monitor's panel driven through its widgets, headless, against simulated
// transmitters: opened from the menu, it shows the link check's request and answer; it
// filters by port and address, pauses, clears and saves what it shows.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "ui/TrafficPanel.h"
#include "window_fixture.h"

using vilo::ui::testing::WindowFixture;

namespace {

constexpr int kWait = 5000;

const char *kProject = "[Device1]\r\nParentPort=COM1\r\nAddress=3\r\nBaudrate=9600\r\nPresent=-1\r\nCountOfAU=8\r\n";

void Click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

class TrafficPanelTest : public QObject {
    Q_OBJECT

private slots:
    void showsFiltersPausesClearsAndSaves() {
        WindowFixture f({{.address = 3}, {.address = 4}});
        vilo::testing::WriteBytes(f.dir / "Default.prj", kProject);
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        auto *panel = f.Find<vilo::ui::TrafficPanel>("TrafficPanel");
        QVERIFY(panel);
        QVERIFY(panel->isHidden());
        auto *open = f.Find<QAction>("TrafficMonitor_menu");
        QVERIFY(open);
        QCOMPARE(open->text(), QStringLiteral("Монитор обмена"));
        open->trigger();
        QVERIFY(!panel->isHidden());

        auto *log = f.Find<QPlainTextEdit>("TrafficLog");
        auto checkLink = [&] {
            Click(f.Find<QPushButton>("RzBitBtn4"));  // "Проверить связь", on this thread
            QCOMPARE(f.answerer.Texts(vilo::ui::Answerer::Box::Notice).last(), QStringLiteral("Прибор на связи."));
        };
        checkLink();
        const std::vector<vilosim::LogEntry> line = f.sim->log(0);
        QCOMPARE(line.size(), std::size_t{1});
        QTRY_COMPARE_WITH_TIMEOUT(log->blockCount(), 2, kWait);  // the timer takes them in
        const QStringList shown = log->toPlainText().split('\n');
        QVERIFY2(shown[0].contains(QStringLiteral(" COM1 9600 → \\xFF:3;0;")), qPrintable(shown[0]));
        QVERIFY2(shown[0].endsWith(QStringLiteral("<CR> | КС верна | (0) Успешно")), qPrintable(shown[0]));
        const QString answer = QString::fromStdString(vilo::VisibleBytes(line[0].answer));
        QVERIFY2(shown[1].contains(QStringLiteral("← ") + answer + QStringLiteral(" | КС верна | (0) Успешно")),
                 qPrintable(shown[1]));

        // Filters: another port or another address shows nothing; the right ones show it again.
        auto *port = f.Find<QComboBox>("TrafficPort");
        auto *address = f.Find<QSpinBox>("TrafficAddress");
        port->setCurrentText(QStringLiteral("COM2"));
        QCOMPARE(log->toPlainText(), QString());
        port->setCurrentText(QStringLiteral("COM1"));
        QCOMPARE(log->blockCount(), 2);
        address->setValue(4);
        QCOMPARE(log->toPlainText(), QString());
        address->setValue(3);
        QCOMPARE(log->blockCount(), 2);

        // Paused, the link check's traffic is not taken.
        auto *pause = f.Find<QPushButton>("TrafficPause");
        Click(pause);
        QCOMPARE(pause->text(), QStringLiteral("Продолжить"));
        QVERIFY(panel->monitor().Paused());
        checkLink();
        panel->Refresh();
        QCOMPARE(panel->monitor().Size(), std::size_t{2});
        QCOMPARE(log->blockCount(), 2);
        Click(pause);
        QCOMPARE(pause->text(), QStringLiteral("Пауза"));
        checkLink();
        panel->Refresh();
        QCOMPARE(log->blockCount(), 4);

        // Saved: the lines shown, as the file's lines.
        const std::string file = f.dir / "traffic.txt";
        f.answerer.trafficFiles = {QString::fromStdString(file)};
        Click(f.Find<QPushButton>("TrafficSave"));
        QCOMPARE(QString::fromStdString(vilo::testing::ReadBytes(file)), log->toPlainText() + '\n');

        Click(f.Find<QPushButton>("TrafficClear"));
        QCOMPARE(log->toPlainText(), QString());
        QCOMPARE(panel->monitor().Size(), std::size_t{0});
        QVERIFY(f.Find<QLabel>("TrafficCount")->text().startsWith(QStringLiteral("записей: 0 из ")));

        open->trigger();
        QVERIFY(panel->isHidden());
    }
};

QTEST_MAIN(TrafficPanelTest)
#include "traffic_panel_test.moc"
