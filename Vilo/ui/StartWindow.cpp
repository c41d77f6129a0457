// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/StartWindow.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "project/Shared.h"
#include "ui/Answerer.h"
#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// Fixed size of the start window in pixels, passed to setFixedSize.
constexpr int kWidth = 428;
constexpr int kHeight = 270;

// Builds a centred, bold, word-wrapped label with a pixel-sized font. Named makes the text its
// accessible name as well. The colour comes from a style sheet with a transparent background, so
// the picture drawn in paintEvent shows through.
QLabel *Text(QWidget *parent, const QString &name, const QString &text, int pixels, bool italic, const QColor &colour) {
    auto *label = Named(new QLabel(text, parent), name, text);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(true);
    font.setItalic(italic);
    label->setFont(font);
    label->setAlignment(::Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name()));
    return label;
}

}  // namespace

// A frameless splash-screen window. Its layout runs top to bottom: the resolution line at the top
// left, the title, the subtitle, then a stretch that pushes the licence line to the bottom edge.
TStartW::TStartW(int screenWidth, Answerer &answerer, QWidget *parent)
    : QWidget(parent, ::Qt::SplashScreen | ::Qt::FramelessWindowHint), screenWidth_(screenWidth), answerer_(answerer) {
    setObjectName(QStringLiteral("StartW"));
    setFixedSize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(this);
    // Created without text; showEvent fills it each time the window is shown.
    Screen_lbl = Named(new QLabel(this), QStringLiteral("Screen_lbl"), QStringLiteral("Разрешение экрана"));
    Screen_lbl->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    layout->addWidget(Screen_lbl, 0, ::Qt::AlignLeft | ::Qt::AlignTop);
    layout->addWidget(Text(this, QStringLiteral("ElLabel1"), QStringLiteral("ВИЛО настройка"), 50, true, QColor(128, 128, 128)));
    layout->addWidget(Text(this, QStringLiteral("ElLabel2"),
                           QStringLiteral("Программа настройки преобразователей температуры и влажности \"ВИЛО-10\""),
                           20, false, QColor(32, 32, 96)));
    layout->addStretch(1);
    layout->addWidget(Text(this, QStringLiteral("Label2"),
                           QStringLiteral("Свободная программа: GNU GPL версии 3 или более поздней"), 12, false,
                           QColor(::Qt::white)));
}

void TStartW::showEvent(QShowEvent *event) {
    Screen_lbl->setText(ToQ(ResolutionText(screenWidth_)));
    QWidget::showEvent(event);
}

// The background picture: a sky over a field with a thermometer and a drop, drawn here.
void TStartW::paintEvent(QPaintEvent *) {
    // The vertical gradient goes from blue at the top to pale blue at 70% of the height, then to
    // green at the bottom edge. The thermometer and drop share a half-transparent white pen six
    // pixels wide.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, QColor(130, 130, 255));
    sky.setColorAt(0.7, QColor(200, 220, 255));
    sky.setColorAt(1, QColor(0, 128, 0));
    painter.fillRect(rect(), sky);
    painter.setPen(QPen(QColor(255, 255, 255, 160), 6));
    painter.setBrush(QColor(220, 40, 40, 160));
    // The tube spans x 30..46, so its centre line is x 38. The bulb is centred on that line at y
    // 215 with radius 16, overlapping the tube's rounded end at y 210.
    painter.drawRoundedRect(QRectF(30, 60, 16, 150), 8, 8);  // the thermometer's tube
    painter.drawEllipse(QPointF(38, 215), 16, 16);           // its bulb
    QPainterPath drop;                                       // a drop of water
    // The two curves mirror each other about x 390: the first runs from the tip at (390, 80) down
    // the right side to (390, 170) with controls at x 420 and 410. The second returns up the left
    // side with controls at x 370 and 360.
    drop.moveTo(390, 80);
    drop.cubicTo(420, 130, 410, 170, 390, 170);
    drop.cubicTo(370, 170, 360, 130, 390, 80);
    painter.setBrush(QColor(40, 120, 220, 170));
    painter.drawPath(drop);
}

// The window is hidden before the advice appears, so the notice is not shown over it. deleteLater
// frees the widget only once control is back in the event loop, so this call still runs on a live
// object.
void TStartW::CloseAndAdvise() {
    hide();
    if (ResolutionAdvised(screenWidth_))
        answerer_.Show(parentWidget(), Answerer::Box::Notice, QString::fromUtf8(kResolutionAdvice.data(), static_cast<int>(kResolutionAdvice.size())));
    deleteLater();
}

}  // namespace vilo::ui
