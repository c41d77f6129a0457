// SPDX-License-Identifier: GPL-3.0-or-later
// The About window Form1 ("О программе"): the program's title, its version and this project's
// own notice, on pictures drawn by the program itself, and which memory map and help file the
// program uses.
#pragma once

#include <QDialog>

#include "project/Places.h"

namespace vilo::ui {

class TForm1 : public QDialog {
    Q_OBJECT
public:
    // The places name the memory map the program loaded and its help file.
    explicit TForm1(const Places &places, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace vilo::ui
