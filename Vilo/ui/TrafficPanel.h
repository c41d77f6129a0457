// SPDX-License-Identifier: GPL-3.0-or-later
// The traffic monitor's panel: a dock at the bottom of the main window, opened from the menu
// "Сервис" / "Монитор обмена", that shows every request and answer of the program's ports as
// the monitor keeps them. It can be paused, filtered by port and bus address, cleared and
// saved to a file. The panel only draws: the records, the lines, the filter, the pause and
// the bound live in the monitor (comm/Traffic.h), which the panel owns together with its tap
// on the library, so that they live as long as the window.
#pragma once

#include <QDockWidget>
#include <cstdint>

#include "comm/Traffic.h"

class QComboBox;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace vilo::ui {

class Answerer;

class TrafficPanel : public QDockWidget {
    Q_OBJECT
public:
    // Docks the panel, hidden, at the bottom of the window and adds its menu entry before the
    // menu "Помощь".
    static TrafficPanel *Install(QMainWindow *window, Answerer &answerer);

    TrafficMonitor &monitor() { return monitor_; }
    // Takes what the monitor has newly kept into the view now (a timer does it five times a
    // second while the panel is shown).
    void Refresh();

private:
    TrafficPanel(QMainWindow *window, Answerer &answerer);
    TrafficFilter Filter() const;
    void Rebuild();  // the view again from the start, for a new filter
    void OfferPorts();
    void PauseClick(bool paused);
    void ClearClick();
    void SaveClick();

    Answerer &answerer_;
    TrafficMonitor monitor_;
    TrafficTap tap_{monitor_};
    std::uint64_t shownUpTo_ = 0;  // the last sequence in the view

    QPushButton *TrafficPause = nullptr, *TrafficClear = nullptr, *TrafficSave = nullptr;
    QComboBox *TrafficPort = nullptr;
    QSpinBox *TrafficAddress = nullptr;
    QLabel *TrafficCount = nullptr;
    QPlainTextEdit *TrafficLog = nullptr;
    QTimer *refreshTimer_ = nullptr;
};

}  // namespace vilo::ui
