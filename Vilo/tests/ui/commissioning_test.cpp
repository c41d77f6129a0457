// SPDX-License-Identifier: GPL-3.0-or-later
// The group "Наладка" of the page "Связь", driven through its real widgets against simulated
// transmitters at two rates: the overview's table filled as they are found, picking one as the
// device, and the report dialog with a changed limit marked and saved as PDF and HTML.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>
#include <QTableWidget>
#include <QtTest>

#include "ui/NumericEdit.h"
#include "ui/ReportDialog.h"
#include "ui/ScanDialog.h"
#include "window_fixture.h"

using vilo::ui::Answerer;
using vilo::ui::testing::WindowFixture;

namespace {

// One bound used for every QTRY wait in this file.
constexpr int kWait = 20000;  // ms: a scan of a few addresses at two rates, a read, a write

// Addresses 2 and 7 keep the config's default rate, which the tests expect to be 9600, while 5
// answers only at 19200. Address 2's tpb1 of 20 is the "before" value that the report test expects
// to change to 25.
std::vector<vilosim::DeviceConfig> ThreeTransmitters() {
    vilosim::DeviceConfig slow{.address = 2, .serial = 101, .version = "V1"};
    slow.settings.tpb1 = 20.0f;
    return {slow, {.address = 5, .baud = 19200, .serial = 202, .version = "V2"}, {.address = 7, .serial = 303}};
}

// A real mouse click, so the button's clicked signal fires the way it does for a user.
void Click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

// Opens the overview from the page "Связь" and scans COM1, addresses 0 .. 10, at 9600 and 19200.
vilo::ui::ScanDialog *Scan(WindowFixture &f) {
    // Returns nullptr when no dialog opens, and every caller verifies the pointer. Each ScanBaud
    // box is set, not only the wanted ones, so only 9600 and 19200 stay checked whatever the
    // dialog's defaults are.
    Click(f.Find<QPushButton>("ScanLineBtn"));
    auto *dialog = f.Find<vilo::ui::ScanDialog>("ScanDialog");
    if (!dialog) return nullptr;
    dialog->findChild<QComboBox *>("ScanPortMax")->setCurrentIndex(0);
    dialog->findChild<QSpinBox *>("ScanAddrMin")->setValue(0);
    dialog->findChild<QSpinBox *>("ScanAddrMax")->setValue(10);
    dialog->findChild<QSpinBox *>("ScanTimeout")->setValue(100);
    for (QCheckBox *box : dialog->findChildren<QCheckBox *>())
        if (box->objectName().startsWith("ScanBaud")) box->setChecked(box->text() == "9600" || box->text() == "19200");
    Click(dialog->findChild<QPushButton *>("ScanStartBtn"));
    return dialog;
}

}  // namespace

class CommissioningTest : public QObject {
    Q_OBJECT

private slots:
    // Runs the whole overview flow: scan, the table filled as transmitters are found, a pick, and
    // the main window taking over the picked transmitter.
    void theOverviewFillsItsTableAndThePickedRowBecomesTheDevice() {
        WindowFixture f(ThreeTransmitters());
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        window.show();

        vilo::ui::ScanDialog *dialog = Scan(f);
        QVERIFY(dialog);
        // Checked right after the click, before any event processing, so the scan must already be
        // running and the button must already offer to stop it.
        QVERIFY(dialog->Scanning());
        QCOMPARE(dialog->findChild<QPushButton *>("ScanStartBtn")->text(), QStringLiteral("Остановить обзор"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->Scanning(), kWait);
        QCOMPARE(dialog->findChild<QProgressBar *>("ScanProgress")->value(), 100);
        auto *table = dialog->findChild<QTableWidget *>("ScanTable");
        QCOMPARE(table->rowCount(), 3);
        QStringList rows;
        for (int row = 0; row < 3; ++row)
            rows << table->item(row, 0)->text() + " " + table->item(row, 1)->text() + " " + table->item(row, 2)->text() +
                        " " + table->item(row, 3)->text();
        // The expected order puts both 9600 hits before the 19200 one, ascending by address within
        // a rate.
        QCOMPARE(rows, (QStringList{"COM1 2 9600 101", "COM1 7 9600 303", "COM1 5 19200 202"}));
        QCOMPARE(dialog->findChild<QLabel *>("ScanWhere")->text(), QStringLiteral("Найдено приборов: 3"));

        // Row 2 is address 5, the only transmitter at 19200, so the device's rate must follow the
        // pick.
        table->selectRow(2);
        Click(dialog->findChild<QPushButton *>("ScanPickBtn"));
        // The pick closes the dialog first. The read of the picked device then ends when RzBitBtn5
        // is enabled again and no runner is left.
        QTRY_VERIFY_WITH_TIMEOUT(!f.Find<vilo::ui::ScanDialog>("ScanDialog"), kWait);  // closed
        QTRY_VERIFY_WITH_TIMEOUT(f.Find<QPushButton>("RzBitBtn5")->isEnabled() && window.program().runners.Running() == 0,
                                 kWait);
        const vilo::TDevice device = window.program().device.Get();
        QCOMPARE(device.Address, std::string("5"));
        QCOMPARE(device.Baudrate, 19200);
        QCOMPARE(device.ZNum, std::string("202"));
        QVERIFY(f.Find<QPlainTextEdit>("FindedDevmem")->toPlainText().contains(QStringLiteral("Адрес: 5")));
        QCOMPARE(f.Find<QComboBox>("cmbBaudIptv")->currentText(), QStringLiteral("19200"));
        QCOMPARE(f.Find<QComboBox>("DevSpeed")->currentText(), QStringLiteral("19200"));
        QVERIFY(window.program().commissioning.AsFound());  // its settings were read on arrival
    }

    // Address 200 is outside the scanned 0 .. 10, so nothing answers and the scan is still running
    // when the dialog is closed.
    void closingTheOverviewStopsItsScan() {
        WindowFixture f({vilosim::DeviceConfig{.address = 200}});  // nobody within the range
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        vilo::ui::ScanDialog *dialog = Scan(f);
        QVERIFY(dialog && dialog->Scanning());
        dialog->reject();  // waits for the scan's end
        // Checked without a wait: reject has already returned after the scan ended, so the search
        // flag must be clear at once.
        QVERIFY(!window.program().activity.searchRunning);
        QTRY_VERIFY_WITH_TIMEOUT(window.program().runners.Running() == 0, kWait);
    }

    // Picks address 2, raises its upper limit from 20 to 25, writes it, and checks that the report
    // marks exactly that one setting and saves both formats.
    void theReportMarksAChangedLimitAndIsSaved() {
        WindowFixture f(ThreeTransmitters());
        vilo::ui::TMainWindow &window = f.Open();
        window.FormShow();
        vilo::ui::ScanDialog *dialog = Scan(f);
        QTRY_VERIFY_WITH_TIMEOUT(dialog && !dialog->Scanning(), kWait);
        dialog->findChild<QTableWidget *>("ScanTable")->selectRow(0);  // COM1, 2, 9600
        Click(dialog->findChild<QPushButton *>("ScanPickBtn"));
        QTRY_VERIFY_WITH_TIMEOUT(window.program().commissioning.AsFound() && window.program().runners.Running() == 0,
                                 kWait);

        auto *tpB = f.Find<vilo::ui::NumericEdit>("TpB");
        tpB->setFocus();
        tpB->selectAll();
        // After selectAll the typed "25" replaces the 20 read from the transmitter.
        QTest::keyClicks(tpB, "25");
        // The single queued yes confirms the write's question.
        f.answerer.answers = {true};
        Click(f.Find<QPushButton>("WriteKoeffBtn4"));
        QTRY_VERIFY_WITH_TIMEOUT(window.program().commissioning.AsLeft() && window.program().runners.Running() == 0,
                                 kWait);
        // The write ends with a read-back check, and its success line must reach the error log
        // before the report is opened.
        QTRY_VERIFY_WITH_TIMEOUT(
            f.Find<QPlainTextEdit>("ErrorLog")->toPlainText().contains(QStringLiteral("совпадают с записанными")), kWait);

        Click(f.Find<QPushButton>("ReportBtn"));
        auto *report = f.Find<vilo::ui::ReportDialog>("ReportDialog");
        QVERIFY(report);
        auto *table = report->findChild<QTableWidget *>("ReportTable");
        QStringList marked;
        // Bold rows are the settings whose found and left values differ, and only the limit
        // changed here is expected.
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->font().bold())
                marked << table->item(row, 0)->text() + ": " + table->item(row, 1)->text() + " -> " +
                              table->item(row, 2)->text();
        QCOMPARE(marked, QStringList{QStringLiteral("Канал 1: верхний предел: 20 -> 25")});
        QVERIFY(report->findChild<QLabel *>("ReportVerdict")->text().contains(QStringLiteral("Изменено настроек: 1")));

        report->findChild<QLineEdit *>("EngineerEdit")->setText(QStringLiteral("Петров П.П."));
        report->findChild<QPlainTextEdit *>("RemarksEdit")->setPlainText(QStringLiteral("Предел поднят"));
        const QString pdf = QString::fromStdString(f.dir / "report.pdf");
        const QString html = QString::fromStdString(f.dir / "report.html");
        // Consumed in click order: the PDF button's save dialog takes the first path and the HTML
        // button's takes the second.
        f.answerer.reportFiles = {pdf, html};
        Click(report->findChild<QPushButton *>("ReportPdfBtn"));
        Click(report->findChild<QPushButton *>("ReportHtmlBtn"));
        QVERIFY(QFile(pdf).size() > 0);
        QFile page(html);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(page.readAll());
        QVERIFY(text.contains(QStringLiteral("Петров П.П.")));
        QVERIFY(text.contains(QStringLiteral("<tr class=\"differs\"><td>Канал 1: верхний предел</td>")));
        // One notice per saved file, in save order, each naming the file's path.
        QCOMPARE(f.answerer.Texts(Answerer::Box::Notice),
                 (QStringList{QStringLiteral("Протокол сохранён: ") + pdf, QStringLiteral("Протокол сохранён: ") + html}));
        report->reject();
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is defined in
// this .cpp.
QTEST_MAIN(CommissioningTest)
#include "commissioning_test.moc"
