// SPDX-License-Identifier: GPL-3.0-or-later
// "Vilo --check-start": the window's start-up with nobody at the screen, to check an
// installation. Message boxes go to standard error (questions are answered No, file choices
// cancelled); after start-up the command "Новый" writes the property file, and the window
// closes as "Выход" closes it.
#pragma once

#include "ui/Answerer.h"

namespace vilo::ui {

class TMainWindow;

// Boxes as lines on standard error; no to every question, no file chosen.
class ConsoleAnswerer : public Answerer {
public:
    bool Show(QWidget *parent, Box box, const QString &text) override;
    std::optional<QString> ChooseProject(QWidget *parent, bool save, const QString &directory) override;
    std::optional<QString> ChooseChartFile(QWidget *parent, const QString &directory) override;
    std::optional<QString> ChooseTrafficFile(QWidget *parent, const QString &directory) override;
    std::optional<QString> ChooseReportFile(QWidget *parent, bool pdf, const QString &directory) override;
};

// Runs the check on a window made with a ConsoleAnswerer and prints the memory map, the help
// file and the property file it found. 0 when the map was loaded, the help file is there and
// the property file names the new project; 1 otherwise.
int CheckStart(TMainWindow &window);

}  // namespace vilo::ui
