// SPDX-License-Identifier: GPL-3.0-or-later
// "Протокол наладки": the transmitter's settings as found and as left with the differences
// marked, the engineer's name and remarks, and the report saved as PDF or HTML. The report
// itself is made by the core.
#pragma once

#include <QDialog>

#include "project/Program.h"
#include "ui/Answerer.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace vilo::ui {

class ReportDialog : public QDialog {
    Q_OBJECT
public:
    ReportDialog(Program &program, Answerer &answerer, QWidget *parent = nullptr);

    // The controls, by their names: ReportTable, ReportVerdict, EngineerEdit, RemarksEdit,
    // ReportPdfBtn, ReportHtmlBtn.
    void SaveClick(bool pdf);

private:
    Program &program_;
    Answerer &answerer_;
    QTableWidget *table_;
    QLabel *verdict_;
    QLineEdit *engineer_;
    QPlainTextEdit *remarks_;
    QPushButton *savePdf_, *saveHtml_;
};

}  // namespace vilo::ui
