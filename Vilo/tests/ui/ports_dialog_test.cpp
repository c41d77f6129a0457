// SPDX-License-Identifier: GPL-3.0-or-later
// The ports dialog of the link page, driven through its widgets, headless: on a machine of the
// test's own (DEVLINK_TEST_ROOT puts /dev and /sys below a directory, where an adapter is a
// by-id link), it shows the list vilo-cli ports prints and gives and takes back names in the
// user's port table.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <cstdlib>
#include <filesystem>

#include "comm/PortNames.h"
#include "ui/PortsDialog.h"
#include "window_fixture.h"

using vilo::ui::testing::WindowFixture;

namespace {

namespace fs = std::filesystem;

// The dialog's rows, each "name|device|adapter|source".
QStringList Rows(const QTableWidget *list) {
    QStringList rows;
    for (int row = 0; row < list->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column) cells << list->item(row, column)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The core's list, as vilo-cli ports prints it, in the same form.
QStringList CoreRows() {
    QStringList rows;
    for (const vilo::PortNameEntry &port : vilo::ListPortNames())
        rows << QString::fromStdString(port.name + "|" + port.device + "|" + port.description + "|" + port.source);
    return rows;
}

}  // namespace

class PortsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheListAndAssignsAndRemovesNames() {
        WindowFixture f;
        const fs::path root = fs::path(f.dir.Path()) / "root";
        const std::string config = (fs::path(f.dir.Path()) / "config").string();
        fs::create_directories(root / "dev/serial/by-id");
        fs::create_directories(root / "sys/class/tty");
        vilo::testing::WriteBytes((root / "dev/ttyUSB0").string(), "");
        const fs::path byId = root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        fs::create_symlink("../../ttyUSB0", byId);
        setenv("DEVLINK_TEST_ROOT", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);

        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        QTest::mouseClick(f.Find<QPushButton>("PortsBtn"), Qt::LeftButton);
        auto *dialog = window.findChild<vilo::ui::PortsDialog *>();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        auto *list = dialog->findChild<QTableWidget *>(QStringLiteral("PortList"));
        auto *name = dialog->findChild<QComboBox *>(QStringLiteral("PortName"));
        auto *device = dialog->findChild<QComboBox *>(QStringLiteral("PortDevice"));
        auto *assign = dialog->findChild<QPushButton *>(QStringLiteral("AssignBtn"));
        auto *remove = dialog->findChild<QPushButton *>(QStringLiteral("RemoveBtn"));
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("PortMessage"));

        // The automatic name of the adapter, as vilo-cli ports lists it; it is no one's to remove.
        const QString link = QString::fromStdString(byId.string());
        QCOMPARE(Rows(list), QStringList{QStringLiteral("COM1|%1|FTDI FT232R USB UART A50285BI|авто").arg(link)});
        QCOMPARE(Rows(list), CoreRows());
        list->selectRow(0);
        QCOMPARE(device->currentText(), link);
        QVERIFY(!remove->isEnabled());

        // A name of the user's own, by the adapter's by-id name.
        name->setCurrentText(QStringLiteral("COM4"));
        device->setEditText(QString::fromStdString((root / "dev/ttyUSB0").string()));
        QTest::mouseClick(assign, Qt::LeftButton);
        QCOMPARE(message->text(), QStringLiteral("Записано: COM4=%1").arg(link));
        QCOMPARE(Rows(list), QStringList{QStringLiteral("COM4|%1|FTDI FT232R USB UART A50285BI|таблица").arg(link)});
        QCOMPARE(Rows(list), CoreRows());
        QVERIFY(vilo::testing::ReadBytes(config + "/vilo/ports").find("COM4=" + byId.string() + "\n") != std::string::npos);

        // A device that is not there is refused with the ports there are; the table stays.
        device->setEditText(QString::fromStdString((root / "dev/ttyUSB9").string()));
        QTest::mouseClick(assign, Qt::LeftButton);
        QCOMPARE(message->text(), QStringLiteral("Нет устройства %1; есть порты: COM4 (%2)")
                                      .arg(QString::fromStdString((root / "dev/ttyUSB9").string()), link));
        QCOMPARE(Rows(list).size(), 1);

        // Taken back: the adapter has its automatic name again.
        list->selectRow(0);
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        QCOMPARE(message->text(), QStringLiteral("Удалено из таблицы: COM4"));
        QCOMPARE(Rows(list), QStringList{QStringLiteral("COM1|%1|FTDI FT232R USB UART A50285BI|авто").arg(link)});

        // The button brings the open dialog forward instead of a second one.
        QTest::mouseClick(f.Find<QPushButton>("PortsBtn"), Qt::LeftButton);
        QCOMPARE(window.findChildren<vilo::ui::PortsDialog *>().size(), 1);
        dialog->close();
        QTRY_VERIFY(window.findChild<vilo::ui::PortsDialog *>() == nullptr);
        unsetenv("DEVLINK_TEST_ROOT");
        unsetenv("XDG_CONFIG_HOME");
    }
};

QTEST_MAIN(PortsDialogTest)
#include "ports_dialog_test.moc"
