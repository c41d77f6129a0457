// SPDX-License-Identifier: GPL-3.0-or-later
// Who answers the program's message boxes and file choices: the user through real dialogs,
// or a script in the tests. The window asks only through this.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace vilo::ui {

class Answerer {
public:
    enum class Box {
        Question,  // a warning with Yes and No
        Notice,    // a notice with OK
        Warning,   // a warning with OK
        Error,     // an error with OK
    };
    virtual ~Answerer() = default;
    // Shows a box and waits for it; true for Yes (and for the OK of the other boxes).
    virtual bool Show(QWidget *parent, Box box, const QString &text) = 0;
    // A project file ("Файлы проектов (*.prj)") to open or to save, starting in a directory;
    // nothing when the user cancelled.
    virtual std::optional<QString> ChooseProject(QWidget *parent, bool save, const QString &directory) = 0;
    // A file to save the chart in: "*.pdf" or "*.png"; nothing when the user cancelled.
    virtual std::optional<QString> ChooseChartFile(QWidget *parent, const QString &directory) = 0;
    // A text file to save the traffic monitor's lines in; nothing when the user cancelled.
    virtual std::optional<QString> ChooseTrafficFile(QWidget *parent, const QString &directory) = 0;
    // A file to save the commissioning report in: "*.pdf", or "*.html" when not pdf; nothing
    // when the user cancelled.
    virtual std::optional<QString> ChooseReportFile(QWidget *parent, bool pdf, const QString &directory) = 0;
};

// The dialogs of the desktop.
class DialogAnswerer : public Answerer {
public:
    bool Show(QWidget *parent, Box box, const QString &text) override;
    std::optional<QString> ChooseProject(QWidget *parent, bool save, const QString &directory) override;
    std::optional<QString> ChooseChartFile(QWidget *parent, const QString &directory) override;
    std::optional<QString> ChooseTrafficFile(QWidget *parent, const QString &directory) override;
    std::optional<QString> ChooseReportFile(QWidget *parent, bool pdf, const QString &directory) override;
};

}  // namespace vilo::ui
