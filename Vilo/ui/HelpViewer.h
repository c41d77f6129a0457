// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer: the program's help text (HTML) in a window of its own, opened at its
// contents. A missing help file is reported by the viewer itself.
#pragma once

#include <QString>

class QWidget;

namespace vilo::ui {

// Opens the help file in a viewer owned by parent and returns the viewer's window.
QWidget *ShowHelp(QWidget *parent, const QString &path);

}  // namespace vilo::ui
