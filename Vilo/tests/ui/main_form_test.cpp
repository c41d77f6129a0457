// SPDX-License-Identifier: GPL-3.0-or-later
// The window driven through its real widgets, headless, against simulated transmitters:
// start-up, the project commands with their questions answered both ways, the search, the
// settings read and write, the address change, the configuration page's edits, the start
// window, and closing while operations run.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>
#include <filesystem>

#include "comm/ThreadS.h"
#include "ui/About.h"
#include "ui/NumericEdit.h"
#include "ui/StartWindow.h"
#include "window_fixture.h"

using namespace std::chrono_literals;
using vilo::ui::Answerer;
using vilo::ui::testing::WindowFixture;

namespace {

// One bound used for every QTRY wait in this file.
constexpr int kWait = 10000;  // ms: a search of a few addresses with the protocol's timeouts

// A project in the window's text format, with CRLF line ends. Its device matches Transmitter():
// address 3 and serial 4321. Its TpH of -60 is the value the TpH edit shows after loading.
const char *kPumpProject =
    "[Device1]\r\nParentPort=COM1\r\nAddress=3\r\nBaudrate=9600\r\nPresent=-1\r\nCountOfAU=8\r\nZNum=4321\r\n"
    "TpH=-60\r\n[Tab3]\r\nMsg=\xCF\xF0\xEE\xE5\xEA\xF2\r\n";

// The serial matches the project's ZNum, so the found transmitter and the loaded project describe
// the same device.
vilosim::DeviceConfig Transmitter(int address = 3) {
    return {.address = address, .serial = 4321, .version = "V2.07"};
}

void Click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    // With no Default.prj the start warns once about the missing file, yet it still ends Ready and
    // titles the window with that file's name.
    void firstStartShowsTheInitialControls() {
        WindowFixture f;
        vilo::ui::TMainWindow &window = f.Open();
        QCOMPARE(window.FormShow(), vilo::Startup::Ready);
        QCOMPARE(window.windowTitle(), QStringLiteral("ВИЛО настройка - [Default.prj]"));
        QCOMPARE(f.answerer.Texts(Answerer::Box::Warning),
                 QStringList{QStringLiteral("Файла %1 не существует!?").arg(QString::fromStdString(f.dir / "Default.prj"))});
        auto *pages = f.Find<QTabWidget>("RzPageControl1");
        QVERIFY(!pages->isHidden());
        QCOMPARE(pages->currentIndex(), 1);  // "Конфигурирование", although its tab is disabled
        QVERIFY(!pages->isTabEnabled(1) && !pages->isTabEnabled(2));
        QCOMPARE(f.Find<QLabel>("Project_msg")->text(), QStringLiteral("Нет изменений"));
        QVERIFY(!f.Find<QAction>("Save_btn")->isEnabled());
        QVERIFY(!f.Find<QAction>("SaveAs_menu")->isEnabled());
        QCOMPARE(f.Find<QComboBox>("cmbBaudIptv")->currentText(), QStringLiteral("9600"));
        QCOMPARE(f.Find<QSpinBox>("MaxAddr")->value(), 5);
        QCOMPARE(f.Find<QPlainTextEdit>("FindedDevmem")->toPlainText(), QStringLiteral("Прибор не найден"));
    }

    // The second fixture removes the memory map to reach MapMissing, which must give exactly one
    // error box.
    void startOpensTheDefaultProjectAndEndsWithoutAMap() {
        WindowFixture f;
        vilo::testing::WriteBytes(f.dir / "Default.prj", kPumpProject);
        vilo::ui::TMainWindow &window = f.Open();
        QCOMPARE(window.FormShow(), vilo::Startup::Ready);
        QVERIFY(f.answerer.shown.empty());
        QVERIFY(f.Find<QTabWidget>("RzPageControl1")->isTabEnabled(2));
        QCOMPARE(f.Find<QTabWidget>("RzPageControl1")->currentIndex(), 0);
        QVERIFY(f.Find<QPlainTextEdit>("FindedDevmem")->toPlainText().contains(QStringLiteral("Заводской номер: 4321")));
        QCOMPARE(f.Find<QLabel>("Status_Msg")->text(), QStringLiteral("Проект"));
        QCOMPARE(f.Find<vilo::ui::NumericEdit>("TpH")->text(), QStringLiteral("-60"));

        WindowFixture bare;
        std::filesystem::remove(bare.dir / "Memory_Map/map.ini");
        QCOMPARE(bare.Open().FormShow(), vilo::Startup::MapMissing);
        QCOMPARE(bare.answerer.Texts(Answerer::Box::Error).size(), 1);
        QVERIFY(bare.answerer.Texts(Answerer::Box::Error)[0].startsWith(QStringLiteral("Невозможно открыть файл карты памяти")));
    }

    // The map label stays empty until FormShow loads the map. The About box must then name the
    // same map and the help file in the fixture's directory.
    void statusBarAndAboutNameTheLoadedMap() {
        WindowFixture f;
        vilo::ui::TMainWindow &window = f.Open();
        QVERIFY(f.Find<QLabel>("MapFile_msg")->text().isEmpty());  // nothing loaded yet
        window.FormShow();
        const QString map = QString::fromStdString(f.dir / "Memory_Map/map.ini");
        QCOMPARE(f.Find<QLabel>("MapFile_msg")->text(), QStringLiteral("Карта памяти: ") + map);
        vilo::ui::TForm1 about(window.program().places, &window);
        const QString text = about.findChild<QLabel *>(QStringLiteral("HelpLabel"))->text();
        QVERIFY2(text.contains(map) && text.contains(QString::fromStdString(f.dir / "VILO.hlp")), qPrintable(text));
    }

    // Covers the project commands: a New with no changes asks nothing, a New answered No keeps the
    // changes, and Save As first refuses and then accepts an existing file.
    void projectCommandsAskAndNoKeepsEverything() {
        WindowFixture f;
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        f.answerer.shown.clear();
        f.Find<QAction>("New_btn")->trigger();  // unchanged: no question
        QVERIFY(f.answerer.Texts(Answerer::Box::Question).isEmpty());
        QCOMPARE(window.windowTitle(), QStringLiteral("ВИЛО настройка - [New.prj]"));
        QCOMPARE(f.Find<QTabWidget>("RzPageControl1")->currentIndex(), 0);

        // Marking the project changed must update the label and enable Save at once.
        window.program().project.MarkProjectChanged();
        QCOMPARE(f.Find<QLabel>("Project_msg")->text(), QStringLiteral("Проект изменён"));
        QVERIFY(f.Find<QAction>("Save_menu")->isEnabled());
        f.answerer.answers = {false};
        f.Find<QAction>("New_menu")->trigger();
        QCOMPARE(f.answerer.Texts(Answerer::Box::Question).size(), 1);
        QCOMPARE(f.Find<QLabel>("Project_msg")->text(), QStringLiteral("Проект изменён"));

        // Save As onto an existing file: No keeps the title, Yes saves and takes its name.
        const QString target = QString::fromStdString(f.dir / "pump.prj");
        vilo::testing::WriteBytes(target.toStdString(), "old");
        // Each Save As takes one chooser path and one answer. The first pairs the target with No,
        // so the file keeps "old". The second pairs it with Yes.
        f.answerer.choices = {target, target};
        f.answerer.answers = {false, true};
        f.Find<QAction>("SaveAs_menu")->trigger();
        QCOMPARE(window.windowTitle(), QStringLiteral("ВИЛО настройка - [New.prj]"));
        QCOMPARE(vilo::testing::ReadBytes(target.toStdString()), std::string("old"));
        f.Find<QAction>("SaveAs_menu")->trigger();
        QCOMPARE(window.windowTitle(), QStringLiteral("ВИЛО настройка - [pump.prj]"));
        QCOMPARE(f.Find<QLabel>("Project_msg")->text(), QStringLiteral("Нет изменений"));
        QVERIFY(!f.Find<QAction>("Save_btn")->isEnabled());

        // Both queues are empty by now, so the chooser cancels and the title keeps the saved name.
        f.Find<QAction>("Open_btn")->trigger();  // no choice: cancelled, the chart is cleared
        QCOMPARE(window.windowTitle(), QStringLiteral("ВИЛО настройка - [pump.prj]"));
    }

    // Covers a search from the click to the shown transmitter, the read of its settings and the
    // project marked changed.
    void searchFindsReadsAndShowsTheTransmitter() {
        WindowFixture f({Transmitter(3)});
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        // Index 0 limits the search to the first port, which the expected lines name COM1.
        f.Find<QComboBox>("COMmax")->setCurrentIndex(0);
        Click(f.Find<QPushButton>("RzBitBtn1"));
        QCOMPARE(f.Find<QPushButton>("RzBitBtn1")->text(), QStringLiteral("Остановить поиск"));
        QVERIFY(!f.Find<QComboBox>("COMmin")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(f.Find<QPushButton>("RzBitBtn1")->text(), QStringLiteral("Найти прибор"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!window.program().activity.searchRunning && window.program().runners.Running() == 0, kWait);
        // Delivers any queued widget updates from the finished runner before the text is read.
        QCoreApplication::processEvents();
        const QString lines = f.Find<QPlainTextEdit>("FindedDevmem")->toPlainText();
        QVERIFY2(lines.startsWith(QStringLiteral("Найден прибор ВИЛО\nПорт: COM1\nАдрес: 3")), qPrintable(lines));
        QVERIFY(lines.endsWith(QStringLiteral("Версия: V2.07")));
        QVERIFY(f.Find<QTabWidget>("RzPageControl1")->isTabEnabled(1));
        QCOMPARE(f.Find<QSpinBox>("DevAddr")->value(), 3);
        QCOMPARE(f.Find<vilo::ui::NumericEdit>("TpH")->text(), QStringLiteral("-60"));  // the transmitter's own
        QCOMPARE(f.Find<QLabel>("Project_msg")->text(), QStringLiteral("Проект изменён"));
        QVERIFY(f.Find<QComboBox>("COMmin")->isEnabled());
    }

    // The transmitter sits at 200, above MaxAddr 2, so the first search ends with an empty device
    // text and the configuration tab still disabled.
    void searchThatFindsNothingOrIsStopped() {
        WindowFixture f({Transmitter(200)});
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        f.Find<QComboBox>("COMmax")->setCurrentIndex(0);
        f.Find<QSpinBox>("MaxAddr")->setValue(2);
        Click(f.Find<QPushButton>("RzBitBtn1"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.program().activity.searchRunning, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(f.Find<QPushButton>("RzBitBtn1")->text(), QStringLiteral("Найти прибор"), kWait);
        QVERIFY(f.Find<QPlainTextEdit>("FindedDevmem")->toPlainText().isEmpty());
        QVERIFY(!f.Find<QTabWidget>("RzPageControl1")->isTabEnabled(1));

        // All 256 addresses would take minutes: the second click stops before the next one.
        f.Find<QSpinBox>("MinAddr")->setValue(0);
        f.Find<QSpinBox>("MaxAddr")->setValue(255);
        Click(f.Find<QPushButton>("RzBitBtn1"));
        // Waits up to 5 s until the simulator has logged traffic, so the second click lands while
        // the search is running.
        QVERIFY(f.sim->wait_for_log(0, 1, 5s));
        Click(f.Find<QPushButton>("RzBitBtn1"));
        QTRY_COMPARE_WITH_TIMEOUT(f.Find<QPushButton>("RzBitBtn1")->text(), QStringLiteral("Найти прибор"), kWait);
        // A search stopped early leaves fewer than ten log entries.
        QVERIFY(f.sim->log(0).size() < 10);
    }

    // Covers a read of the settings, a write of one edited value with its read-back, and a move of
    // the device to a new address.
    void readWriteAndAddressChange() {
        WindowFixture f({Transmitter(3)});
        vilo::testing::WriteBytes(f.dir / "Default.prj", kPumpProject);
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();

        Click(f.Find<QPushButton>("RzBitBtn5"));  // read the settings
        QTRY_VERIFY_WITH_TIMEOUT(f.Find<QPushButton>("RzBitBtn5")->isEnabled() && !window.program().activity.readRunning, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(f.Find<vilo::ui::NumericEdit>("TpB1")->text(), QStringLiteral("60"), kWait);

        auto *tpH = f.Find<vilo::ui::NumericEdit>("TpH");
        tpH->setFocus();
        tpH->selectAll();
        QTest::keyClicks(tpH, "-55");
        // Each typed key updates the device model at once, with no separate commit.
        QCOMPARE(window.program().device.Get().TpH, -55.0);
        QCOMPARE(f.Find<QLabel>("lbl_Changed")->text(), QStringLiteral("Данные полей изменены..."));
        // The single queued yes confirms the write's question.
        f.answerer.answers = {true};
        Click(f.Find<QPushButton>("WriteKoeffBtn4"));
        QTRY_VERIFY_WITH_TIMEOUT(f.Find<QPushButton>("WriteKoeffBtn4")->isEnabled() && window.program().runners.Running() == 0, kWait);
        // The read kept the settings as found, so the write is read back and compared.
        QTRY_COMPARE_WITH_TIMEOUT(f.Find<QPlainTextEdit>("ErrorLog")->toPlainText(),
                                  QStringLiteral("Цикл записи успешно завершён.\nПроверка записи: значения, прочитанные из "
                                                 "прибора, совпадают с записанными."),
                                  kWait);
        // The four cells from the map's "TpH1" cell must hold SingleBits(-55.0f) with the least
        // significant byte first. Cell first + i is compared with (bits >> 8i) & 0xFF.
        const auto cells = f.sim->cells(0, 0);
        const int first = vilosim::MemoryMap::builtin().cell("TpH1");
        const std::uint32_t bits = vilo::SingleBits(-55.0f);
        for (int i = 0; i < 4; ++i) QCOMPARE(cells[static_cast<std::size_t>(first + i)], (bits >> (8 * i)) & 0xFF);

        f.Find<QSpinBox>("DevAddr")->setValue(7);
        Click(f.Find<QPushButton>("AddZNumToP"));
        QTRY_VERIFY_WITH_TIMEOUT(f.Find<QPushButton>("AddZNumToP")->isEnabled() && window.program().runners.Running() == 0, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(f.Find<QPlainTextEdit>("FindedDevmem")->toPlainText().contains(QStringLiteral("Адрес: 7")), kWait);
        // The simulated transmitter itself must now answer at address 7, not just the window
        // showing it.
        QCOMPARE(f.sim->address(0, 0), 7);
        QCOMPARE(f.Find<QLabel>("Status_Msg")->text(),
                 QStringLiteral("Цикл записи успешно завершён. Прибор отвечает по адресу 7 на скорости 9600 бод."));
    }

    // Covers the numeric edits' filtering and display, the gas pressure limit, the pressure source
    // switch and a field that doesn't mark the project changed.
    void configurationEditsFollowTheirRules() {
        WindowFixture f;
        vilo::testing::WriteBytes(f.dir / "Default.prj", kPumpProject);
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        window.show();
        // Keyboard and focus events need an active window, so the test waits for it before typing.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        f.Find<QTabWidget>("RzPageControl1")->setCurrentIndex(1);
        auto *tpB = f.Find<vilo::ui::NumericEdit>("TpB");
        tpB->setFocus();
        tpB->clear();
        QTest::keyClicks(tpB, "1a2.5.x");  // the letters and the second point are refused
        QCOMPARE(tpB->text(), QStringLiteral("12.5"));
        QCOMPARE(window.program().device.Get().TpB, 12.5);
        QApplication::clipboard()->setText(QStringLiteral("7e3"));
        tpB->selectAll();
        QTest::keySequence(tpB, QKeySequence::Paste);
        QCOMPARE(tpB->text(), QStringLiteral("12.5"));  // a paste that is no number is refused whole
        QApplication::clipboard()->setText(QStringLiteral("-0.123456789"));
        tpB->selectAll();
        QTest::keySequence(tpB, QKeySequence::Paste);
        QTest::keyClick(tpB, Qt::Key_Right);
        QCOMPARE(window.program().device.Get().TpB, -0.123456789);
        f.Find<vilo::ui::NumericEdit>("TpH")->setFocus();
        QCOMPARE(tpB->text(), QStringLiteral("-0.1234568"));  // the display form without the focus

        auto *gas = f.Find<vilo::ui::NumericEdit>("GasPressure");
        gas->setFocus();
        gas->clear();
        // The fourth key is refused, so the text stays "100", and the device holds the entered
        // value times 1000.
        QTest::keyClicks(gas, "1001");
        QCOMPARE(gas->text(), QStringLiteral("100"));
        QCOMPARE(window.program().device.Get().PH, 100000.0);

        // The second radio button sets source 0, which disables the gas pressure edit and enables
        // the high pressure limit.
        QTest::mouseClick(f.Find<QRadioButton>("RadioGroup2_1"), Qt::LeftButton);
        QVERIFY(!gas->isEnabled());
        QVERIFY(f.Find<vilo::ui::NumericEdit>("EditHighPressure")->isEnabled());
        QCOMPARE(window.program().device.Get().PressureSourceFlag, 0);

        // The project is reset to unchanged first, so the label check after the AU count edit
        // shows that this edit doesn't mark it changed.
        window.program().project.MarkProjectUnchanged();
        f.Find<QSpinBox>("CountOfAU_text")->setValue(12);
        QCOMPARE(window.program().device.Get().CountOfAU, std::string("12"));
        QCOMPARE(f.Find<QLabel>("Project_msg")->text(), QStringLiteral("Нет изменений"));
    }

    void startWindowShowsTheResolutionAndAdvises() {
        struct Case {
            int width;
            QString text;
            bool advised;
        };
        // The width picks the case: 1600 shows no resolution text, and only 800 leads to the
        // advice notice.
        for (const Case &c : {Case{1024, QStringLiteral("Screen resolution: 1024x768"), false},
                              Case{1280, QStringLiteral("Screen resolution: 1280x1024"), false},
                              Case{1600, QString(), false},
                              Case{800, QStringLiteral("Screen resolution: 800x600"), true}}) {
            vilo::ui::testing::ScriptedAnswerer answerer;
            auto *start = new vilo::ui::TStartW(c.width, answerer);
            start->show();
            QCOMPARE(start->size(), QSize(428, 270));
            QCOMPARE(start->findChild<QLabel *>(QStringLiteral("Screen_lbl"))->text(), c.text);
            start->CloseAndAdvise();
            QCOMPARE(answerer.Texts(Answerer::Box::Notice),
                     c.advised ? QStringList{QStringLiteral("Рекомендуемое разрешение экрана 1024х768")} : QStringList{});
            // Flushes pending deferred deletions so that each case's start window is gone before
            // the next one is made.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Without VILO.hlp the help window explains why it can't open. After the file is copied from
    // the source tree, it shows the help's contents.
    void helpOpensTheHelpTextOrSaysWhyNot() {
        WindowFixture f;
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        f.Find<QAction>("Help_menu")->trigger();
        auto *missing = window.findChild<QTextBrowser *>(QStringLiteral("HelpText"));
        QVERIFY(missing);
        QVERIFY(missing->toPlainText().startsWith(QStringLiteral("Не удаётся открыть файл справки")));
        missing->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // VILO_SOURCE_ROOT comes from the build and points at the source tree holding the real
        // help file.
        vilo::testing::WriteBytes(f.dir / "VILO.hlp", vilo::testing::ReadBytes(std::string(VILO_SOURCE_ROOT) + "/Vilo/ui/help/VILO.hlp"));
        f.Find<QAction>("Help_menu")->trigger();
        auto *help = window.findChild<QTextBrowser *>(QStringLiteral("HelpText"));
        QVERIFY(help);
        QVERIFY(help->toPlainText().contains(QStringLiteral("Содержание")));
        QVERIFY(help->toPlainText().contains(QStringLiteral("Сообщения об ошибках")));
    }

    // Each block closes the window mid-operation, and the runner count must be zero straight after
    // close returns.
    void closingDuringASearchOrAWriteStopsEverything() {
        {
            WindowFixture f({Transmitter(200)});
            vilo::ui::TMainWindow &window = f.Open();
            window.FormShow();
            f.Find<QSpinBox>("MinAddr")->setValue(0);
            f.Find<QSpinBox>("MaxAddr")->setValue(255);
            Click(f.Find<QPushButton>("RzBitBtn1"));
            // Waits until the search has reached the simulator before the window is closed.
            QVERIFY(f.sim->wait_for_log(0, 1, 5s));
            window.close();
            QCOMPARE(window.program().runners.Running(), 0u);
            QVERIFY(!window.program().activity.searchRunning);
        }
        {
            // The 20 ms latency slows each reply, so the write is still in progress when the
            // window closes.
            WindowFixture f({{.address = 3, .latency = 20ms}});
            vilo::testing::WriteBytes(f.dir / "Default.prj", kPumpProject);
            vilo::ui::TMainWindow &window = f.Open();
            window.FormShow();
            f.answerer.answers = {true};
            Click(f.Find<QPushButton>("WriteKoeffBtn4"));
            QVERIFY(f.sim->wait_for_log(0, 2, 5s));
            window.close();
            QCOMPARE(window.program().runners.Running(), 0u);
            QVERIFY(f.sim->log(0).size() < 48);  // ended after the value in progress, not after all twelve
        }
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is defined in
// this .cpp.
QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
