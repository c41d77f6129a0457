// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/HelpViewer.h"

#include <QDialog>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vilo::ui {

QWidget *ShowHelp(QWidget *parent, const QString &path) {
    // Qt::Window gives the dialog a top-level window of its own, while the parent still deletes it
    // with itself.
    auto *viewer = new QDialog(parent, ::Qt::Window);
    viewer->setObjectName(QStringLiteral("HelpViewer"));
    // The dialog frees itself when closed, so the returned pointer is valid only until then.
    viewer->setAttribute(::Qt::WA_DeleteOnClose);
    viewer->setWindowTitle(QStringLiteral("ВИЛО настройка — Помощь"));
    viewer->resize(760, 640);
    auto *browser = new QTextBrowser(viewer);
    browser->setObjectName(QStringLiteral("HelpText"));
    // Links to outside are not handed to the system's browser.
    browser->setOpenExternalLinks(false);
    QFile file(path);
    // On a read failure, the viewer shows the path and the error text in place of the help.
    if (file.open(QIODevice::ReadOnly))
        browser->setHtml(QString::fromUtf8(file.readAll()));
    else
        browser->setPlainText(QStringLiteral("Не удаётся открыть файл справки %1: %2").arg(path, file.errorString()));
    auto *layout = new QVBoxLayout(viewer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser);
    viewer->show();
    return viewer;
}

}  // namespace vilo::ui
