// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ChartPrinter.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <qcustomplot.h>

namespace vilo::ui {
namespace {

constexpr double kMargin = 0.05;

// Puts the printer into landscape for as long as it lives, and back as it was.
class LandscapeWhile {
public:
    explicit LandscapeWhile(QPrinter &printer) : printer_(printer), previous_(printer.pageLayout().orientation()) {
        printer_.setPageOrientation(QPageLayout::Landscape);
    }
    ~LandscapeWhile() { printer_.setPageOrientation(previous_); }
    LandscapeWhile(const LandscapeWhile &) = delete;
    LandscapeWhile &operator=(const LandscapeWhile &) = delete;

private:
    QPrinter &printer_;
    QPageLayout::Orientation previous_;
};

}  // namespace

QRect PrintArea(const QRect &page) {
    const int dx = static_cast<int>(page.width() * kMargin);
    const int dy = static_cast<int>(page.height() * kMargin);
    return page.adjusted(dx, dy, -dx, -dy);
}

bool PrintChart(QCustomPlot &chart, QPrinter &printer) {
    const LandscapeWhile landscape(printer);
    printer.setFullPage(true);  // the margins are ours
    QCPPainter painter;
    if (!painter.begin(&printer)) return false;
    const QRect area = PrintArea(printer.pageLayout().fullRectPixels(printer.resolution()));
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    // The chart is laid out for the area at screen scale, then scaled to fill it both ways.
    const QSize screen = chart.size();
    painter.translate(area.topLeft());
    painter.scale(static_cast<double>(area.width()) / screen.width(), static_cast<double>(area.height()) / screen.height());
    chart.toPainter(&painter, screen.width(), screen.height());
    return painter.end();
}

bool DefaultPrinterInstalled() { return !QPrinterInfo::defaultPrinter().isNull(); }

bool SaveChart(QCustomPlot &chart, const QString &path) {
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) return chart.savePdf(path);
    return chart.savePng(path);
}

}  // namespace vilo::ui
