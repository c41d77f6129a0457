// SPDX-License-Identifier: GPL-3.0-or-later
// The start window StartW: the program's title on a picture of our own while start-up ends,
// with the screen resolution and, on closing, advice for screens narrower than 1024 pixels.
#pragma once

#include <QWidget>

class QLabel;

namespace vilo::ui {

class Answerer;

class TStartW : public QWidget {
    Q_OBJECT
public:
    // The screen width in pixels, as the main window hands it in.
    TStartW(int screenWidth, Answerer &answerer, QWidget *parent = nullptr);

    // Closes the window: hides it, gives the advice where the screen is too narrow, and
    // releases it (it is not shown again).
    void CloseAndAdvise();

protected:
    void showEvent(QShowEvent *event) override;  // FormShow: the resolution text
    void paintEvent(QPaintEvent *event) override;

private:
    const int screenWidth_;
    Answerer &answerer_;
    QLabel *Screen_lbl = nullptr;
};

}  // namespace vilo::ui
