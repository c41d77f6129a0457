// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the window for the README: the link page and the configuration page with a found
// simulated transmitter, the traffic monitor with the search's exchange, the measurement page
// during a run, the ports dialog, the overview of the line and the commissioning report after a
// changed limit was written. Run under a display (Xvfb) by scripts/screenshots:
// vilo-screenshots OUTPUT_DIR.
#include <QAction>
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
#include <QTableWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ui/NumericEdit.h"
#include "ui/PortsDialog.h"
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

void Write(const std::filesystem::path &file, const std::string &text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

void ShowPortsDialog(QWidget &window, QPushButton *button, const std::string &dir, const QString &path) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(dir) / "machine", usb = root / "sys/devices/pci0000:00/0000:00:14.0/usb1";
    Write(root / "dev/ttyUSB0", "");
    Write(root / "dev/ttyACM0", "");
    fs::create_directories(root / "dev/serial/by-id");
    fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    Write(usb / "1-2/idVendor", "2341");
    Write(usb / "1-2/manufacturer", "Arduino (www.arduino.cc)");
    Write(usb / "1-2/product", "Uno");
    Write(usb / "1-2/serial", "8573632383835");
    fs::create_directories(usb / "1-2/1-2:1.0");
    fs::create_directories(root / "sys/class/tty/ttyACM0");
    fs::create_symlink("../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", root / "sys/class/tty/ttyACM0/device");
    Write(fs::path(dir) / "config/vilo/ports",
          "COM3=" + (root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());
    unsetenv("DEVLINK_PORT_DIR");
    setenv("DEVLINK_TEST_ROOT", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (fs::path(dir) / "config").c_str(), 1);

    QTest::mouseClick(button, Qt::LeftButton);
    auto *dialog = window.findChild<vilo::ui::PortsDialog *>();
    if (dialog == nullptr || !QTest::qWaitForWindowExposed(dialog)) return;
    dialog->resize(1260, 360);  // the paths below the test directory are long
    dialog->findChild<QTableWidget *>(QStringLiteral("PortList"))->selectRow(0);
    Save(*dialog, path);
    dialog->close();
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
    if (!QTest::qWaitFor([&] { return window.program().runners.Running() == 0 && !window.program().activity.measuring; },
                         20000))
        return 1;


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

    // The ports dialog on a machine of its own: a USB adapter with a by-id link and an Arduino
    // that sysfs describes, one of them named in the user's port table.
    pages->setCurrentIndex(0);
    ShowPortsDialog(window, f.Find<QPushButton>("PortsBtn"), f.dir.Path(), out + QStringLiteral("/ports-dialog.png"));
    window.close();
    return 0;
}
