// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ReportDialog.h"

#include <QBrush>
#include <QColor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "project/Files.h"
#include "project/Report.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// The report as the dialog's fields make it now.
ReportContent Report(Program &program, const QString &engineer, const QString &remarks) {
    // Each call stamps the report with the current local time. The table drawn in the constructor
    // therefore carries the opening time, while a saved report carries the time of saving.
    return MakeReport(program.commissioning, program.device.Get(), ToStd(engineer), ToStd(remarks),
                      DateTimeText(LocalNow()));
}

}  // namespace

ReportDialog::ReportDialog(Program &program, Answerer &answerer, QWidget *parent)
    : QDialog(parent), program_(program), answerer_(answerer) {
    Named(this, QStringLiteral("ReportDialog"), QStringLiteral("Протокол наладки"));
    setWindowTitle(QStringLiteral("Протокол наладки"));
    auto *layout = new QVBoxLayout(this);

    // This report is built with an empty engineer and empty remarks. It serves only to size and
    // fill the table and the verdict, and SaveClick builds the report again from the fields.
    const ReportContent report = Report(program_, {}, {});
    table_ = Named(new QTableWidget(static_cast<int>(report.rows.size()), 3, this), QStringLiteral("ReportTable"),
                   QStringLiteral("Настройки как найдено и как оставлено"));
    // The moment each record was taken on a line of its own under its heading.
    const auto heading = [](const std::string &text) { return ToQ(text).replace(QStringLiteral(" ("), QStringLiteral("\n(")); };
    table_->setHorizontalHeaderLabels({QStringLiteral("Параметр"), heading(report.foundHeading), heading(report.leftHeading)});
    // No focus and no edit triggers keep the table a read-only view.
    table_->setFocusPolicy(Qt::NoFocus);
    table_->verticalHeader()->setVisible(false);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    for (int row = 0; row < static_cast<int>(report.rows.size()); ++row) {
        const SettingRow &setting = report.rows[static_cast<std::size_t>(row)];
        const QStringList cells = {ToQ(setting.label), ToQ(setting.found), ToQ(setting.left)};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            // A setting whose found and left values differ is marked in all three of its cells by
            // colour, bold type and a tooltip.
            if (setting.differs) {
                item->setBackground(QBrush(QColor(255, 224, 138)));
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setToolTip(QStringLiteral("Изменено"));
            }
            table_->setItem(row, column, item);
        }
    }
    layout->addWidget(table_, 1);

    verdict_ = Named(new QLabel(ToQ(report.verdict), this), QStringLiteral("ReportVerdict"), QStringLiteral("Итог"));
    verdict_->setWordWrap(true);
    layout->addWidget(verdict_);

    auto *form = new QFormLayout;
    engineer_ = Named(new QLineEdit(this), QStringLiteral("EngineerEdit"), QStringLiteral("Наладчик"));
    remarks_ = Named(new QPlainTextEdit(this), QStringLiteral("RemarksEdit"), QStringLiteral("Замечания"));
    remarks_->setMaximumHeight(90);
    form->addRow(QStringLiteral("Наладчик:"), engineer_);
    form->addRow(QStringLiteral("Замечания:"), remarks_);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(this);
    savePdf_ = Named(new QPushButton(QStringLiteral("Сохранить PDF..."), this), QStringLiteral("ReportPdfBtn"),
                     QStringLiteral("Сохранить PDF"), QStringLiteral("Сохранить протокол как документ PDF"));
    saveHtml_ = Named(new QPushButton(QStringLiteral("Сохранить HTML..."), this), QStringLiteral("ReportHtmlBtn"),
                      QStringLiteral("Сохранить HTML"), QStringLiteral("Сохранить протокол как страницу для браузера"));
    // The save buttons are judged once, on opening. With neither an as-found nor an as-left record
    // they stay disabled for the life of the dialog.
    const bool anything = program_.commissioning.AsFound() || program_.commissioning.AsLeft();
    savePdf_->setEnabled(anything);
    saveHtml_->setEnabled(anything);
    buttons->addButton(savePdf_, QDialogButtonBox::ActionRole);
    buttons->addButton(saveHtml_, QDialogButtonBox::ActionRole);
    buttons->addButton(Named(new QPushButton(QStringLiteral("Закрыть"), this), QStringLiteral("ReportCloseBtn")),
                       QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Both buttons share SaveClick, and the lambda passes the format: true for PDF, false for
    // HTML.
    connect(savePdf_, &QPushButton::clicked, this, [this] { SaveClick(true); });
    connect(saveHtml_, &QPushButton::clicked, this, [this] { SaveClick(false); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    resize(640, 620);
}

// SaveClick is public, so it can also be called directly. The answerer picks the file, starting in
// the user's directory, and an empty result means the choice was cancelled and nothing is written.
void ReportDialog::SaveClick(bool pdf) {
    const std::optional<QString> path =
        answerer_.ChooseReportFile(this, pdf, ToQ(program_.places.userDir));
    if (!path) return;
    // The report is made only after a file is chosen, from the engineer and remarks fields as they
    // stand at that moment.
    const ReportContent report = Report(program_, engineer_->text(), remarks_->toPlainText());
    std::string problem;
    // On failure the writer fills problem, and that text is shown in an error box; on success a
    // notice shows the path.
    const bool written =
        pdf ? WriteReportPdf(report, ToStd(*path), problem) : WriteReportHtml(report, ToStd(*path), problem);
    if (written)
        answerer_.Show(this, Answerer::Box::Notice, QStringLiteral("Протокол сохранён: ") + *path);
    else
        answerer_.Show(this, Answerer::Box::Error, ToQ(problem));
}

}  // namespace vilo::ui
