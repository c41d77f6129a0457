// SPDX-License-Identifier: GPL-3.0-or-later
// The group "Наладка" on the page "Связь": the overview of the whole line and the
// commissioning report, each in a dialog of its own.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>

#include "ui/MainForm.h"
#include "ui/ReportDialog.h"
#include "ui/ScanDialog.h"
#include "ui/Widgets.h"

namespace vilo::ui {

// The two buttons are kept in members and each opens its own dialog.
QWidget *TMainWindow::BuildCommissioningBox(QWidget *page) {
    auto *box = Named(new QGroupBox(QStringLiteral("Наладка"), page), QStringLiteral("CommissioningBox"),
                      QStringLiteral("Наладка"));
    auto *layout = new QHBoxLayout(box);
    ScanLineBtn = Named(new QPushButton(QStringLiteral("Обзор линии..."), box), QStringLiteral("ScanLineBtn"),
                        QStringLiteral("Обзор линии"), QStringLiteral("Найти все приборы на портах и выбрать, с каким работать"));
    ReportBtn = Named(new QPushButton(QStringLiteral("Протокол наладки..."), box), QStringLiteral("ReportBtn"),
                      QStringLiteral("Протокол наладки"),
                      QStringLiteral("Настройки как найдено и как оставлено, отчёт в PDF и HTML"));
    layout->addWidget(ScanLineBtn);
    layout->addWidget(ReportBtn);
    layout->addStretch(1);
    connect(ScanLineBtn, &QPushButton::clicked, this, &TMainWindow::ScanLineBtnClick);
    connect(ReportBtn, &QPushButton::clicked, this, &TMainWindow::ReportBtnClick);
    return box;
}

void TMainWindow::ScanLineBtnClick() {
    // The search range comes from the page's controls. The last port and last address are raised
    // to at least the first, so MinAddr 5 with MaxAddr 2 searches 5..5. The baud rate is the
    // combo's text parsed as an integer, so text that is not a number gives 0.
    const SearchRange start{.firstPortIndex = COMmin->currentIndex(),
                            .lastPortIndex = std::max(COMmin->currentIndex(), COMmax->currentIndex()),
                            .firstAddress = MinAddr->value(),
                            .lastAddress = std::max(MinAddr->value(), MaxAddr->value()),
                            .baudRate = cmbBaudIptv->currentText().toInt()};
    // open() returns at once and the dialog deletes itself when closed, so each click creates a
    // fresh dialog.
    auto *dialog = new ScanDialog(*program_, start, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void TMainWindow::ReportBtnClick() {
    // The report dialog gets the answerer, so its file choices go through the same script in
    // tests.
    auto *dialog = new ReportDialog(*program_, answerer_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace vilo::ui
