// SPDX-License-Identifier: GPL-3.0-or-later
// Printing the chart and saving it as a picture. Printing goes to the default printer in
// landscape with margins of 5 per cent on every side, the chart stretched to the printable area
// (its screen proportions are not kept), and the printer's orientation given back afterwards,
// also when printing fails.
#pragma once

#include <QRect>
#include <QString>

class QCustomPlot;
class QPrinter;

namespace vilo::ui {

// The area of a page the chart fills: the page less 5 per cent of its width on the left and on
// the right and 5 per cent of its height at the top and at the bottom.
QRect PrintArea(const QRect &page);

// Prints the chart on the printer as above. False when the printer could not be started.
bool PrintChart(QCustomPlot &chart, QPrinter &printer);

// Whether a printer is installed to print on by default.
bool DefaultPrinterInstalled();

// Saves the chart as a PDF (a ".pdf" path) or a PNG picture (any other path), in the size it
// has on screen. False when the file could not be written.
bool SaveChart(QCustomPlot &chart, const QString &path);

}  // namespace vilo::ui
