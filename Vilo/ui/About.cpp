// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/About.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Widgets.h"

namespace vilo::ui {
namespace {

// The marks in paintEvent are placed from kWidth, so changing it moves them with the right edge.
constexpr int kWidth = 491;
constexpr int kHeight = 409;
// The explicit newline splits the title into two lines, and TitleLabel also word-wraps it.
const QString kTitle = QStringLiteral("Программа настройки преобразователей температуры\nи влажности \"ВИЛО\"");
const QString kNotice = QStringLiteral(
    "Свободная программа: её можно распространять и изменять на условиях GNU GPL версии 3 или более поздней. "
    "Библиотека devlink — на условиях GNU LGPL версии 2.1 или более поздней.");

// The title drawn twice, one pixel apart: the back copy in the highlight colour, the front in navy.
class TitleLabel : public QWidget {
public:
    // The title is painted, not set as text, so the accessible name carries it. A height of 56
    // leaves room for two lines at 11 points.
    explicit TitleLabel(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("TitleLabel"));
        setAccessibleName(kTitle);
        setMinimumHeight(56);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSize(11);
        painter.setFont(font);
        // Both copies use the same flags and text, so they wrap identically and stay exactly one
        // pixel apart.
        const int flags = ::Qt::AlignCenter | ::Qt::TextWordWrap;
        // The back copy is drawn first, offset by (1, 1), so the navy copy lands on top and the
        // highlight shows as a shadow below and to the right.
        painter.setPen(palette().highlight().color());
        painter.drawText(rect().translated(1, 1), flags, kTitle);
        painter.setPen(QColor(0, 0, 128));
        painter.drawText(rect(), flags, kTitle);
    }
};

// A line of text that scrolls through its green strip.
class Marquee : public QLabel {
public:
    // Five spaces are appended so the end of the text and its next start are kept apart as it
    // loops. The timer is the label's child, so it stops and is deleted with the label.
    Marquee(const QString &text, QWidget *parent) : QLabel(parent), text_(text + QStringLiteral("     ")) {
        setObjectName(QStringLiteral("Marquee"));
        setAccessibleName(text);
        setStyleSheet(QStringLiteral("background: rgb(0, 128, 0); color: white; font-weight: bold;"));
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] {
            // Every 150 ms the offset advances one character, modulo the padded length, and the
            // shown text is rotated by it. For example, "AB" padded to 7 characters shows "
            // AB" at offset 2 and "AB     " again after seven ticks.
            offset_ = (offset_ + 1) % static_cast<int>(text_.size());
            setText(text_.mid(offset_) + text_.left(offset_));
        });
        timer->start(150);
        setText(text_);
    }

private:
    QString text_;
    int offset_ = 0;
};

}  // namespace

// The fixed size plus the fixed-size hint keep the dialog from being resized.
TForm1::TForm1(const Places &places, QWidget *parent) : QDialog(parent, ::Qt::Dialog | ::Qt::MSWindowsFixedSizeDialogHint | ::Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(this);
    // The left margin of 180 keeps the widgets clear of the transmitter picture, which paintEvent
    // draws between x 30 and 150.
    layout->setContentsMargins(180, 16, 16, 8);  // the picture on the left
    layout->addWidget(new TitleLabel(this));
    auto *version = Named(new QLabel(QStringLiteral("Версия 2.04\n") + kNotice, this), QStringLiteral("VersionLabel"));
    version->setWordWrap(true);
    layout->addWidget(version);
    // Shows the help file's path and the text LoadedMapText returns for the memory map's path.
    auto *help = Named(new QLabel(QStringLiteral("Справка: меню «Помощь» → «Помощь» (%1)\n%2")
                                      .arg(ToQ(places.helpFile), ToQ(LoadedMapText(places.map.Path()))),
                                  this),
                       QStringLiteral("HelpLabel"));
    help->setWordWrap(true);
    layout->addWidget(help);
    layout->addStretch(1);
    layout->addWidget(new Marquee(QStringLiteral("ВИЛО-10: настройка и наблюдение преобразователей температуры и влажности"), this));
    auto *back = Named(new QPushButton(QStringLiteral("Назад"), this), QStringLiteral("Button1"), QStringLiteral("Назад"));
    QFont font = back->font();
    font.setBold(true);
    back->setFont(font);
    back->setCursor(::Qt::PointingHandCursor);
    // Back only accepts the dialog; nothing else is kept from it.
    connect(back, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(back, 0, ::Qt::AlignRight);
}

// The background and the pictures, all drawn here: a gradient from light blue to green, a
// transmitter on the left and two small marks at the top right.
void TForm1::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A vertical gradient, from light blue at the top to green at the bottom.
    QLinearGradient background(0, 0, 0, height());
    background.setColorAt(0, QColor(130, 130, 255));
    background.setColorAt(1, QColor(0, 128, 0));
    painter.fillRect(rect(), background);
    painter.setPen(QPen(::Qt::white, 2));
    painter.setBrush(QColor(235, 235, 240));
    painter.drawRoundedRect(QRectF(30, 60, 120, 200), 10, 10);  // the transmitter's case
    painter.setBrush(QColor(20, 60, 20));
    painter.drawRect(QRectF(45, 80, 90, 40));  // its display
    painter.setPen(QColor(120, 255, 120));
    painter.drawText(QRectF(45, 80, 90, 40), ::Qt::AlignCenter, QStringLiteral("23.5 °C"));
    painter.setPen(QPen(::Qt::darkGray, 3));
    painter.drawLine(QPointF(90, 260), QPointF(90, 330));  // the probe
    painter.setBrush(QColor(40, 120, 220));
    painter.setPen(::Qt::NoPen);
    // Two marks of radius 8, centred 60 and 36 pixels from the right edge at y 20, so 24 pixels
    // apart.
    painter.drawEllipse(QPointF(kWidth - 60, 20), 8, 8);
    painter.setBrush(QColor(220, 40, 40));
    painter.drawEllipse(QPointF(kWidth - 36, 20), 8, 8);
}

}  // namespace vilo::ui
