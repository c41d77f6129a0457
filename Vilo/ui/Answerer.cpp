// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Answerer.h"

#include <QFileDialog>
#include <QMessageBox>

namespace vilo::ui {
namespace {

const QString kCaption = QStringLiteral("ВИЛО настройка");
const QString kProjectFilter = QStringLiteral("Файлы проектов (*.prj)");

}  // namespace

// A Question is a warning box with Yes and No and No as the default, so Enter or closing the box
// gives false. Every other box returns true once dismissed.
bool DialogAnswerer::Show(QWidget *parent, Box box, const QString &text) {
    switch (box) {
    case Box::Question:
        return QMessageBox::warning(parent, kCaption, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    case Box::Notice: QMessageBox::information(parent, kCaption, text); break;
    case Box::Warning: QMessageBox::warning(parent, kCaption, text); break;
    case Box::Error: QMessageBox::critical(parent, kCaption, text); break;
    }
    return true;
}

std::optional<QString> DialogAnswerer::ChooseProject(QWidget *parent, bool save, const QString &directory) {
    // No title is given, so the platform's default caption is used.
    QFileDialog dialog(parent, QString(), directory, kProjectFilter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // A name typed without an extension gets ".prj"; the program itself asks before it
    // overwrites a project, so the dialog does not ask as well.
    dialog.setDefaultSuffix(QStringLiteral("prj"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog and an accepted one with no selection both give nullopt; otherwise the
    // first selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> DialogAnswerer::ChooseChartFile(QWidget *parent, const QString &directory) {
    QFileDialog dialog(parent, QStringLiteral("Сохранить график"), directory,
                       QStringLiteral("Документ PDF (*.pdf);;Рисунок PNG (*.png)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    // The suffix follows the chosen filter, so a bare name typed under the PNG filter gets ".png".
    // SaveChart chooses the format from the ".pdf" ending alone.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter.contains(QStringLiteral("png")) ? QStringLiteral("png") : QStringLiteral("pdf"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> DialogAnswerer::ChooseTrafficFile(QWidget *parent, const QString &directory) {
    QFileDialog dialog(parent, QStringLiteral("Сохранить обмен"), directory, QStringLiteral("Текстовые файлы (*.txt)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> DialogAnswerer::ChooseReportFile(QWidget *parent, bool pdf, const QString &directory) {
    QFileDialog dialog(parent, QStringLiteral("Сохранить протокол наладки"), directory,
                       pdf ? QStringLiteral("Документ PDF (*.pdf)") : QStringLiteral("Страница HTML (*.html)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(pdf ? QStringLiteral("pdf") : QStringLiteral("html"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace vilo::ui
